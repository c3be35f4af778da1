// module.cpp: finding and loading the hosted PC's modules (module.h).
#include "hosted/base/module.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>

#include "hosted/base/paths.h"

namespace hosted {

void *loadModule(const char *name, const char *variable, std::string &error) {
  static std::mutex mutex;
  static std::map<std::string, void *> loaded;  // the code of a module lives on
  std::lock_guard<std::mutex> guard(mutex);
  if (void *module = loaded[name]) return module;
  // Never a fixed folder: an installed program must not pick up a module of
  // some build.
  std::string candidates[3];
  int count = 0;
  if (const char *named = getenv(variable); named && *named) {
    candidates[count++] = named;
  } else {
    const std::string own = ownFolder();
    candidates[count++] = own + "/" + name;
    candidates[count++] = installedModuleFolder(own) + "/" + name;
    if (starsKitModuleFolder)
      candidates[count++] = std::string(starsKitModuleFolder()) + "/" + name;
  }
  // A module that is there but does not load (its own libraries missing) is
  // the one reason told; else where it was looked for.
  std::string looked;
  for (int i = 0; i < count; ++i) {
    if (void *module = dlopen(candidates[i].c_str(), RTLD_NOW | RTLD_LOCAL)) {
      loaded[name] = module;
      return module;
    }
    const char *why = dlerror();
    if (access(candidates[i].c_str(), F_OK) == 0) {
      error = why ? why : candidates[i] + " does not load";
      return nullptr;
    }
    if (!looked.empty()) looked += ", ";
    looked += candidates[i];
  }
  error = std::string("not found (looked for ") + looked + ")";
  return nullptr;
}

void *moduleEntry(void *module, const char *name, const char *entry, std::string &error) {
  void *found = dlsym(module, entry);
  if (!found) error = std::string(name) + " has no " + entry;
  return found;
}

}  // namespace hosted
