// window_loader.cpp: the window lives in a module of its own, stars-window.so,
// loaded only when a window is to open. SDL2 pulls in some fifty shared
// libraries, whose loading would otherwise cost every program of every run,
// headless ones included, several milliseconds at each start.
#include <stdio.h>

#include <string>

#include "hosted/base/module.h"
#include "hosted/display/display.h"

namespace hosted {

namespace {

constexpr const char *kModuleName = "stars-window.so";
constexpr const char *kModuleVariable = "STARS_WINDOW_MODULE";  // a path that overrides the search
constexpr const char *kEntryName = "starsOpenWindow";

using OpenWindow = Display *(*)(int scale, char *error, int errorSize);

}  // namespace

std::unique_ptr<Display> makeWindowDisplay(ScaleKind scale, char *error, int errorSize) {
  std::string why;
  void *module = loadModule(kModuleName, kModuleVariable, why);
  if (!module) {
    snprintf(error, static_cast<size_t>(errorSize),
             "the window cannot be loaded (it needs SDL2; the terminal and "
             "--display=none do not): %s",
             why.c_str());
    return nullptr;
  }
  auto open = reinterpret_cast<OpenWindow>(moduleEntry(module, kModuleName, kEntryName, why));
  if (!open) {
    snprintf(error, static_cast<size_t>(errorSize), "%s", why.c_str());
    return nullptr;
  }
  return std::unique_ptr<Display>(open(static_cast<int>(scale), error, errorSize));
}

}  // namespace hosted
