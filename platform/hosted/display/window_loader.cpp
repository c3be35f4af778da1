// window_loader.cpp: the window lives in a module of its own, stars-window.so,
// loaded only when a window is to open. SDL2 pulls in some fifty shared
// libraries, whose loading would otherwise cost every program of every run,
// headless ones included, several milliseconds at each start.
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "hosted/display/display.h"

namespace hosted {

namespace {

constexpr const char *kModuleName = "stars-window.so";
constexpr const char *kModuleVariable = "STARS_WINDOW_MODULE";  // a path that overrides the search
constexpr const char *kEntryName = "starsOpenWindow";

using OpenWindow = Display *(*)(char *error, int errorSize);

// Where the module may be: named by the environment, beside the running
// program (where the build puts it), or in the build's programs folder (for
// test programs built elsewhere).
std::string programFolder() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  std::string folder(path, static_cast<size_t>(length));
  return folder.substr(0, folder.rfind('/') + 1);
}

void *openModule(std::string &tried) {
  std::string candidates[3];
  int count = 0;
  if (const char *named = getenv(kModuleVariable); named && *named) {
    candidates[count++] = named;
  } else {
    candidates[count++] = programFolder() + kModuleName;
    candidates[count++] = std::string(STARS_WINDOW_MODULE_DIR "/") + kModuleName;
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
