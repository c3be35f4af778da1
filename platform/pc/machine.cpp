// machine.cpp: a machine's start: whether a run's setup fits in it, and the
// machine as the run begins.
#include <string.h>

#include "pc/machine.h"

namespace pc {
bool fitsMachine(const Setup &setup, std::string &error) {
  if (setup.keys.size() > static_cast<size_t>(kScriptKeysMax)) {
    error = "too many scripted keys: " + std::to_string(setup.keys.size()) + " (at most " +
            std::to_string(kScriptKeysMax) + ")";
    return false;
  }
  if (setup.shots.size() > static_cast<size_t>(kShotsMax)) {
    error = "too many shots: " + std::to_string(setup.shots.size()) + " (at most " +
            std::to_string(kShotsMax) + ")";
    return false;
  }
  for (const Shot &shot : setup.shots) {
    if (shot.path.size() >= static_cast<size_t>(kPathMax)) {
      error = "a shot path is " + std::to_string(shot.path.size()) + " bytes long (at most " +
              std::to_string(kPathMax - 1) + "): " + shot.path.substr(0, 60) + "...";
      return false;
    }
  }
  return true;
}

Period periodOfRate(int64_t numerator, int64_t denominator) {
  // The period is 1e9 * denominator / numerator ns.
  int64_t ns = 1000000000 * denominator, per = numerator;
  int64_t a = ns, b = per;
  while (b != 0) {
    const int64_t r = a % b;
    a = b;
    b = r;
  }
  return Period{ns / a, per / a};
}

void startMachine(Machine &m, Host &host, const Setup &setup, bool interactive) {
  m.clock = setup.clock;
  m.period = setup.period;
  m.interactive = interactive;
  m.originNs = host.now();
  {
    // The screen as the machine starts: no shot is due yet, so this comes
    // before the shots are loaded.
    Locked lock(host);
    setMode(m, host, setup.mode);
  }
  for (const ScriptedKey &key : setup.keys) m.script[m.scriptCount++] = key;
  for (const Shot &shot : setup.shots) {
    ShotEntry &entry = m.shots[m.shotCount++];
    entry.retrace = shot.retrace;
    memcpy(entry.path, shot.path.c_str(), shot.path.size() + 1);
  }
}

}  // namespace pc
