// page_host.h: the machine of a program's module, which the page hands from
// module to module at EXEC, and its host in the page (emulated::host();
// page_host.cpp).
#pragma once

#include "pc/machine.h"

namespace web {

pc::Machine &machine();
// The platform's services run on this module's machine (set up here, or
// handed over by the page at EXEC).
void attachMachine();

}  // namespace web
