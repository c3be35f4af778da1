// host_test.cpp: what the PC model asks of its host, seen from a host of the
// test's own: sleeps to the retrace bit's next change, key waits until the
// next scripted key, the Ctrl-Break notice, and the end when no key can come.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "pc/machine.h"

namespace pc {
namespace {

struct NoKeyWillCome {};

// A host whose clock moves only when the PC sleeps or waits on it.
class FakeHost final : public Host {
 public:
  int64_t now() override { return now_; }
  void lock() override { ++depth_; }
  void unlock() override { --depth_; }
  void sleepUntil(int64_t t) override {
    EXPECT_EQ(depth_, 0) << "sleeps without the lock";
    sleeps.push_back(t);
    if (t > now_) now_ = t;
  }
  void waitForKeystroke(int64_t t) override {
    EXPECT_EQ(depth_, 1) << "waits with the lock";
    waits.push_back(t);
    if (t > now_) now_ = t;
    if (onWait) onWait();
  }
  void keystrokeArrived() override { ++arrivals; }
  void raiseBreakNotice() override { ++notices; }
  void takeBreakNotices() override {}
  void writeShot(uint32_t, const Frame &frame) override {
    shots.push_back({frame.retrace, frame.pixels[0]});
  }
  [[noreturn]] void noKeyWillCome() override { throw NoKeyWillCome{}; }

  struct ShotTaken {
    uint64_t retrace;
    uint8_t firstPixel;
    bool operator==(const ShotTaken &) const = default;
    friend std::ostream &operator<<(std::ostream &out, const ShotTaken &shot) {
      return out << "retrace " << shot.retrace << " pixel " << int{shot.firstPixel};
    }
  };
  std::function<void()> onWait;  // what happens while the PC waits for a key
  std::vector<int64_t> sleeps, waits;
  std::vector<ShotTaken> shots;
  int arrivals = 0, notices = 0;

 private:
  int64_t now_ = 1000000000;  // the host's clock does not start at 0
  int depth_ = 0;
};

struct Pc {
  explicit Pc(ClockKind clock, std::vector<ScriptedKey> keys = {}, bool interactive = false) {
    Setup setup;
    setup.clock = clock;
    setup.keys = std::move(keys);
    startMachine(*m, host, setup, interactive);
  }
  std::unique_ptr<Machine> m = std::make_unique<Machine>();  // zero-filled
  FakeHost host;
  StatusWatch watch;
  int64_t origin() const { return m->originNs; }
};

TEST(Host, A3DAhReadThatWouldRepeatSleepsToTheNextChange) {
  Pc pc(ClockKind::Real);
  EXPECT_EQ(readPort(*pc.m, pc.host, pc.watch, kInputStatus1), kVerticalRetrace);  // retrace 0
  EXPECT_EQ(readPort(*pc.m, pc.host, pc.watch, kInputStatus1), 0);
  EXPECT_EQ(pc.host.sleeps, std::vector<int64_t>{pc.origin() + 63555});  // two lines
  EXPECT_EQ(readPort(*pc.m, pc.host, pc.watch, kInputStatus1), kVerticalRetrace);
  EXPECT_EQ(pc.host.sleeps.back(), pc.origin() + 14268123);  // retrace 1
  EXPECT_EQ(figures(*pc.m, pc.host).frames, 1u);
}

// A demo's frame is drawn once its retrace has begun: on either clock the
// shot of retrace N is taken after that, never at the retrace's start.
TEST(Host, AShotShowsTheFrameDrawnInItsRetrace) {
  for (const ClockKind clock : {ClockKind::Real, ClockKind::Step}) {
    SCOPED_TRACE(clock == ClockKind::Real ? "real clock" : "step clock");
    const auto m = std::make_unique<Machine>();
    FakeHost host;
    StatusWatch watch;
    pc::Setup setup;
    setup.clock = clock;
    setup.mode = kMode13h;
    setup.shots = {{3, "three"}, {0, "zero"}};
    startMachine(*m, host, setup, false);
    for (uint8_t n = 0; n < 6; ++n) {
      while (!(readPort(*m, host, watch, kInputStatus1) & kVerticalRetrace)) {
      }
      m->videoMemory[0] = n;  // retrace n's frame
      while (readPort(*m, host, watch, kInputStatus1) & kVerticalRetrace) {
      }
    }
    const std::vector<FakeHost::ShotTaken> expected = {{0, 0}, {3, 3}};
    EXPECT_EQ(host.shots, expected);
  }
}

TEST(Host, AKeyReadWaitsUntilTheNextScriptedKeyIsDue) {
  Pc pc(ClockKind::Real, {{5, 0x1E61, false}, {9, 0, true}});
  EXPECT_EQ(readKeystroke(*pc.m, pc.host), 0x1E61);
  EXPECT_EQ(pc.host.waits, std::vector<int64_t>{pc.origin() + 71340615});
  EXPECT_EQ(readKeystroke(*pc.m, pc.host), kCtrlBreakKeystroke);
  EXPECT_EQ(pc.host.notices, 1);
  EXPECT_EQ(pc.host.arrivals, 2);
}

TEST(Host, TheStepClockJumpsToTheKeyAndEndsWhenNoKeyCanCome) {
  Pc pc(ClockKind::Step, {{3, 0x011B, false}});
  EXPECT_EQ(readKeystroke(*pc.m, pc.host), 0x011B);
  EXPECT_EQ(machineNow(*pc.m, pc.host), 42804369);  // retrace 3
  EXPECT_TRUE(pc.host.waits.empty());
  EXPECT_THROW(readKeystroke(*pc.m, pc.host), NoKeyWillCome);
  Pc person(ClockKind::Step, {}, true);  // someone can type: the read waits instead
  person.host.onWait = [&] { deliverKeystroke(*person.m, person.host, 0x3920, false); };
  EXPECT_EQ(readKeystroke(*person.m, person.host), 0x3920);
  EXPECT_EQ(person.host.waits.size(), 1u);
}

// What a display did, from the retraces whose frames its refreshes showed.
TEST(Host, PresentedFramesCountTheRetracesNeverShownAndShownAgain) {
  struct Case {
    std::vector<uint64_t> shown;
    uint64_t neverShown, shownAgain;
  } cases[] = {
      {{0, 1, 2, 3}, 0, 0},              // one refresh a retrace
      {{5, 6, 8, 9, 11}, 2, 0},          // 70 Hz on a slower display
      {{0, 0, 1, 1, 1, 2, 3, 3}, 0, 3},  // on a faster one
      {{4, 4, 7, 7}, 2, 2},
  };
  for (const Case &c : cases) {
    Pc pc(ClockKind::Step);
    for (uint64_t retrace : c.shown) countPresented(*pc.m, retrace);
    const Figures f = figures(*pc.m, pc.host);
    EXPECT_EQ(f.presented, c.shown.size());
    EXPECT_EQ(f.neverShown, c.neverShown);
    EXPECT_EQ(f.shownAgain, c.shownAgain);
  }
}

// The VGA's refresh is 359 200 dots of a 25.175 MHz clock: 1007 retraces
// take exactly 14.368 s, and none of them drifts from its place on the way
// (a period of 449 lines of 31.778 us drifts 0.2 us a retrace, 50 ms an hour).
TEST(Host, TheVgaRefreshIsItsDotClockExactly) {
  EXPECT_EQ(kVgaPeriod.numerator, 14368000000);
  EXPECT_EQ(kVgaPeriod.denominator, 1007);
  EXPECT_NEAR(rateOf(kVgaPeriod), 70.0863, 0.00005);
  EXPECT_EQ(kRetraceNs, 63555);
  const struct {
    uint64_t retrace;
    int64_t start;
  } cases[] = {
      {1, 14268123},
      {1007, 14368000000},
      {100698, 1436771463753},  // 0.72 ns before the exact start: rounded down
      {252000, 3595567030784},  // about an hour in
  };
  for (const auto &c : cases) {
    EXPECT_EQ(retraceStart(kVgaPeriod, c.retrace), c.start) << c.retrace;
    EXPECT_EQ(retraceAt(kVgaPeriod, c.start), c.retrace) << c.retrace;
    EXPECT_EQ(retraceAt(kVgaPeriod, c.start - 1), c.retrace - 1) << c.retrace;
    EXPECT_TRUE(inRetrace(kVgaPeriod, c.start + kRetraceNs - 1)) << c.retrace;
    EXPECT_FALSE(inRetrace(kVgaPeriod, c.start + kRetraceNs)) << c.retrace;
    EXPECT_EQ(nextStatusChange(kVgaPeriod, c.start), c.start + kRetraceNs) << c.retrace;
    EXPECT_EQ(nextStatusChange(kVgaPeriod, c.start + kRetraceNs),
              retraceStart(kVgaPeriod, c.retrace + 1))
        << c.retrace;
  }
  EXPECT_EQ(periodOfRate(kDotClockHz, kDotsPerLine * kLinesPerFrame).numerator,
            kVgaPeriod.numerator);
  EXPECT_EQ(periodOfRate(kDotClockHz, kDotsPerLine * kLinesPerFrame).denominator,
            kVgaPeriod.denominator);
}

// Another rate puts every retrace at its exact place: 60 Hz is 50000000 / 3
// ns, so the retraces of a second fall at whole thirds of a nanosecond and
// the sixtieth is exactly one second in.
TEST(Host, ARefreshRateOfItsOwnKeepsEveryRetraceInPlace) {
  const Period sixty = periodOfRate(60, 1);
  EXPECT_EQ(sixty.numerator, 50000000);
  EXPECT_EQ(sixty.denominator, 3);
  EXPECT_EQ(retraceStart(sixty, 60), 1000000000);
  EXPECT_EQ(retraceStart(sixty, 1), 16666666);
  EXPECT_EQ(retraceAt(sixty, 16666666), 1u);
  EXPECT_EQ(retraceAt(sixty, 16666665), 0u);
  EXPECT_EQ(retraceAt(sixty, 999999999), 59u);
  EXPECT_EQ(retraceStart(sixty, kRetraceMax), 1500000000000000000);
  EXPECT_EQ(retraceAt(sixty, retraceStart(sixty, kRetraceMax)), kRetraceMax);
  // The last retrace a script may name is on the timeline at every rate.
  const Period slowest = periodOfRate(static_cast<int64_t>(kRefreshHzMin), 1);
  EXPECT_EQ(retraceStart(slowest, kRetraceMax), 9000000000000000000);
  EXPECT_EQ(retraceAt(slowest, retraceStart(slowest, kRetraceMax)), kRetraceMax);
  EXPECT_EQ(nextStatusChange(sixty, 16666666), 16666666 + kRetraceNs);
  EXPECT_EQ(nextStatusChange(sixty, 16666666 + kRetraceNs), 33333333);
  // The step clock waits for a key on that timeline.
  pc::Setup setup;
  setup.clock = ClockKind::Step;
  setup.period = sixty;
  setup.keys = {{3, 0x011B, false}};
  auto m = std::make_unique<Machine>();
  FakeHost host;
  startMachine(*m, host, setup, false);
  EXPECT_EQ(readKeystroke(*m, host), 0x011B);
  EXPECT_EQ(machineNow(*m, host), 50000000);
}

}  // namespace
}  // namespace pc
