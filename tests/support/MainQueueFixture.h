// A test fixture that runs the main queue on the virtual clock on a simulated desktop (one
// 1920 x 1080 screen, pointer in its middle, no modifier keys). Whatever the test changes of the
// process-wide state is put back when it ends, however it ends.
#pragma once

#include <gtest/gtest.h>

#include "platform/appkit/backend/memory/SimulatedDesktop.h"
#include "platform/dispatch/Dispatch.h"
#include "tests/support/PlatformStateGuard.h"

class MainQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DispatchQueue::main().useVirtualClock(1000.0);
    resetDesktop();
  }
  void TearDown() override { DispatchQueue::main().runUntilIdle(); }
  static void resetDesktop() {
    SimulatedDesktop::setScreens({{NSMakeRect(0, 0, 1920, 1080), NSMakeRect(0, 0, 1920, 1055)}});
    SimulatedDesktop::setMouseLocation(NSMakePoint(960, 540));
    SimulatedDesktop::setModifierFlags(0);
  }
  PlatformStateGuard guard_;  // made before SetUp, gone after TearDown
  static DispatchQueue& queue() { return DispatchQueue::main(); }
  static double now() { return DispatchQueue::main().now(); }
};
