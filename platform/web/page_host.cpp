// page_host.cpp: the machine of a program's module and its host in a page
// (page_host.h).
#include "web/page_host.h"

#include "emulated/backend.h"
#include "emulated/program.h"
#include "web/host.h"
#include "web/page_picture.h"

namespace web {
namespace {

// The machine's host in a page: one thread, so the lock is nothing; the
// waits suspend the module and give the browser its turn.
class PageHost final : public pc::Host {
 public:
  int64_t now() override { return static_cast<int64_t>(web_host_now()); }
  void lock() override {}
  void unlock() override {}
  void sleepUntil(int64_t t) override { web_host_sleep(static_cast<double>(t)); }
  void waitForKeystroke(int64_t t) override { web_host_wait_key(static_cast<double>(t)); }
  // The page wakes a key wait itself when it types a key.
  void keystrokeArrived() override {}
  // The program runs now, so its 1Bh handler runs at once ("interrupt time").
  void raiseBreakNotice() override { emulated::runBreakHandler(); }
  void takeBreakNotices() override {}
  void writeShot(uint32_t, const pc::Frame &frame) override;
  // A run on the step clock never holds the browser for long.
  void stepWaited() override { web_host_yield(); }
  // Nobody will type: the page ends the run with pcrun's status for it.
  [[noreturn]] void noKeyWillCome() override { web_host_terminate(emulated::kExitNoMoreKeys); }
};

PageHost gHost;
pc::Machine gMachine;  // the PC, handed from module to module at EXEC

void PageHost::writeShot(uint32_t, const pc::Frame &frame) {
  int width = 0, height = 0;
  const uint8_t *rgb = frameRgb(frame, width, height);
  web_host_shot(static_cast<double>(frame.retrace), rgb, width, height);
}

}  // namespace

pc::Machine &machine() {
  return gMachine;
}

void attachMachine() {
  emulated::program().machine = &gMachine;
}

}  // namespace web

pc::Host &emulated::host() {
  return web::gHost;
}
