// display_kind.h: which display a run asks for (pcrun --display), without
// the displays themselves (display.h).
#pragma once

namespace hosted {

enum class DisplayKind { Auto, Window, Terminal, None };

}  // namespace hosted
