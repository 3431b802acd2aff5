// A thousand random sequences of show calls, clock moves and HUDs going away: every completion
// runs exactly once, a HUD's field is never cleared by an older dismissal, and no panel is left.
#include <gtest/gtest.h>

#include <random>

#include "hud/HUD.h"
#include "platform/appkit/AppKit.h"
#include "tests/support/MainQueueFixture.h"

namespace {

using HUDSequencesTest = MainQueueTest;

TEST_F(HUDSequencesTest, CompletionsAndFieldsHoldUpUnderRandomUse) {
  // A fixed seed repeats the same run, so the sequence number in a failure is enough to find it
  // again.
  std::mt19937 random(4021);
  long baseline = NSWindow::liveWindowCount();
  std::shared_ptr<NSWindow> lastShown;
  // Gives the test a handle on the panel that a show call has just put on screen.
  NSWindow::setOrderFrontObserver([&](const std::shared_ptr<NSWindow>& w) { lastShown = w; });
  auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  for (int sequence = 0; sequence < 1000; ++sequence) {
    struct Call {
      // Weak, so that these records don't keep a panel alive and upset the count of live windows.
      std::weak_ptr<NSWindow> panel;
      int completions = 0;
    };
    std::vector<std::shared_ptr<Call>> calls;
    std::vector<std::shared_ptr<HUD>> huds(1 + random() % 3);
    std::vector<std::shared_ptr<Call>> latest(huds.size());
    for (auto& hud : huds) hud = std::make_shared<HUD>();

    int steps = 1 + static_cast<int>(random() % 20);
    for (int step = 0; step < steps; ++step) {
      std::size_t h = random() % huds.size();
      switch (random() % 4) {
        case 0:
        case 1: {
          // A HUD that has been destroyed is not replaced, so later show steps for its slot do
          // nothing.
          if (!huds[h]) break;
          // Durations reach 2 seconds and clock moves 1.5, so a new show can arrive before or
          // after the last dismissal; one in five is kept very short.
          double duration = random() % 5 == 0 ? uniform(0, 0.12) : uniform(0, 2.0);
          auto call = std::make_shared<Call>();
          huds[h]->show("checkmark.circle.fill", "T",
                        random() % 2 ? std::optional<std::string>("d") : std::nullopt, duration,
                        [call] { ++call->completions; });
          call->panel = lastShown;
          // Drops the strong reference, which would otherwise hold the panel past its dismissal.
          lastShown.reset();
          calls.push_back(call);
          latest[h] = call;
          break;
        }
        case 2:
          queue().runFor(uniform(0, 1.5));
          break;
        case 3:
          // The HUD may go while a dismissal is pending, and its completion must still run.
          huds[h].reset();
          break;
      }
      for (std::size_t k = 0; k < huds.size(); ++k) {
        if (!huds[k] || !latest[k]) continue;
        // Until its own dismissal completes, the newest panel stays in the field.
        if (latest[k]->completions == 0) {
          ASSERT_EQ(huds[k]->panel(), latest[k]->panel.lock()) << "sequence " << sequence;
        } else {
          ASSERT_EQ(huds[k]->panel(), nullptr) << "sequence " << sequence;
        }
      }
    }
    // The HUDs go before the queue is drained, so the dismissals still waiting must finish without
    // their owners.
    huds.clear();
    queue().runUntilIdle();
    for (const auto& call : calls) ASSERT_EQ(call->completions, 1) << "sequence " << sequence;
    ASSERT_EQ(NSWindow::liveWindowCount(), baseline) << "sequence " << sequence;
  }
  // The observer refers to the local lastShown, so it must not outlive this function.
  NSWindow::setOrderFrontObserver(nullptr);
}

}  // namespace
