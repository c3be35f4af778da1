// module.h: the parts of the hosted PC that live in modules of their own
// (the window, the recorder), loaded only when a run needs them, so that
// their libraries cost nothing to the runs that do not.
#pragma once

#include <string>

namespace hosted {

// The module file `name` (e.g. "stars-window.so"): the path in the
// environment variable `variable` when set (a program built outside the
// programs' folder, such as a test's, names it), else beside the running
// program (where the build puts it), else where the install puts it relative
// to the program, else, for a program built over the installed kit, in the
// kit's own module folder. Loaded once and never unloaded. Null with the
// reason in error when it cannot be loaded: the loader's own when a module is
// there and does not load (its libraries missing), else where it was looked
// for.
void *loadModule(const char *name, const char *variable, std::string &error);

// Defined by stars_add_program in a program built over the installed kit: the
// kit's module folder. Only declared here, weakly: other programs have none.
extern "C" const char *starsKitModuleFolder() __attribute__((weak));

// The entry point `entry` of a loaded module, or null with error set.
void *moduleEntry(void *module, const char *name, const char *entry, std::string &error);

}  // namespace hosted
