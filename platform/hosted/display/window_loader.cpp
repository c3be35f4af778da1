// window_loader.cpp: the window lives in a module of its own, stars-window.so,
// loaded only when a window is to open. SDL2 pulls in some fifty shared
// libraries, whose loading would otherwise cost every program of every run,
// headless ones included, several milliseconds at each start.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "hosted/display/display.h"
#include "hosted/paths.h"

namespace hosted {

namespace {

constexpr const char *kModuleName = "stars-window.so";
constexpr const char *kModuleVariable = "STARS_WINDOW_MODULE";  // a path that overrides the search
constexpr const char *kEntryName = "starsOpenWindow";

using OpenWindow = Display *(*)(char *error, int errorSize);

// Where the module may be: named by the environment (a program built outside
// the programs' folder, such as a test's, names it), beside the running
// program (where the build puts it), or where the install puts it relative
// to the program. Never in a fixed folder: an installed program must not
// pick up a module of some build.
void *openModule(std::string &tried) {
  std::string candidates[3];
  int count = 0;
  if (const char *named = getenv(kModuleVariable); named && *named) {
    candidates[count++] = named;
  } else {
    const std::string own = ownFolder();
    candidates[count++] = own + "/" + kModuleName;
    candidates[count++] = installedModuleFolder(own) + "/" + kModuleName;
  }
  for (int i = 0; i < count; ++i) {
    if (void *module = dlopen(candidates[i].c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
    if (!tried.empty()) tried += "; ";
    tried += dlerror();
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<Display> makeWindowDisplay(char *error, int errorSize) {
  // Loaded once and never unloaded: the display's code lives there.
  static void *module = nullptr;
  std::string tried;
  if (!module) module = openModule(tried);
  if (!module) {
    snprintf(error, static_cast<size_t>(errorSize), "the window cannot be loaded: %s",
             tried.c_str());
    return nullptr;
  }
  auto open = reinterpret_cast<OpenWindow>(dlsym(module, kEntryName));
  if (!open) {
    snprintf(error, static_cast<size_t>(errorSize), "%s has no %s", kModuleName, kEntryName);
    return nullptr;
  }
  return std::unique_ptr<Display>(open(error, errorSize));
}

}  // namespace hosted
