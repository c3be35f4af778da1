// shot_list.h: the page's shot= list (shot_list.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"

namespace web {

// "RETRACE,RETRACE,...": the screens after those retraces, as images; false
// with a message in error.
bool parseShots(std::string_view text, std::vector<pc::Shot> &shots, std::string &error);

}  // namespace web
