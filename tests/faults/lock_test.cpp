// lock_test.cpp: a machine whose shared lock can no longer be taken ends the
// run with a message; no program goes on without the lock.
#include <gtest/gtest.h>

#include "hosted/inprocess/testing.h"
#include "hosted/machine/config.h"
#include "platform.h"

namespace {

TEST(MachineLock, AnUnrecoverableLockEndsTheRunWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  hosted::testing::resetMachine();
  hosted::testing::breakMachineLock();
  EXPECT_EXIT(keyAvailable(), ::testing::ExitedWithCode(hosted::kExitLockLost),
              "the machine's lock cannot be taken \\(State not recoverable\\); the run ends");
}

}  // namespace
