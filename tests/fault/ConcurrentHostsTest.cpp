// Eight host threads send commands while the main queue runs: every copy lands, in submission
// order per thread, and every HUD's dismissal completes once.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "hud/HUDContent.h"
#include "tests/extension/ExtensionFixture.h"

namespace {

using ConcurrentHostsTest = ExtensionTest;

TEST_F(ConcurrentHostsTest, EveryCopyLandsInOrderPerThread) {
  const int threads = 8, commands = 40;
  struct Seen {
    std::string detail, pasteboard;
  };
  // The observer appends to both vectors without a lock, so every panel has to be shown on the
  // thread that runs the queue.
  std::vector<Seen> seen;
  std::vector<std::shared_ptr<NSWindow>> panels;
  // The pasteboard is read at the moment a panel shows, because a later copy overwrites it.
  NSWindow::setOrderFrontObserver([&](const std::shared_ptr<NSWindow>& window) {
    auto content = readHUDContent(*window);
    seen.push_back({content ? content->detail.value_or("") : "", clipboard().value_or("")});
    panels.push_back(window);
  });
  // Counts the hosts still sending, so that this thread keeps running the queue until the last is
  // done and only then joins them.
  std::atomic<int> running{threads};
  std::vector<std::thread> hosts;
  for (int t = 0; t < threads; ++t) {
    hosts.emplace_back([&, t] {
      for (int i = 0; i < commands; ++i) {
        onHostThread(selecting({"/thread-" + std::to_string(t) + "/" + std::to_string(i)}), [&] {
          extension_->performSelector(i % 2 ? "copyPlain:" : "copyPaths:", nullptr);
        });
      }
      --running;
    });
  }
  while (running > 0) queue().runFor(0.01);
  for (auto& host : hosts) host.join();
  settle();

  ASSERT_EQ(seen.size(), static_cast<std::size_t>(threads * commands));
  std::map<int, int> next;
  for (const Seen& s : seen) {
    EXPECT_EQ(s.detail, s.pasteboard);  // the text was on the pasteboard when the HUD showed
    // The prefix "/thread-" is 8 characters long: in "/thread-3/17" the next slash is at 9, so one
    // character, "3", is the thread and "17" the command.
    int t = std::stoi(s.detail.substr(8, s.detail.find('/', 1) - 8));
    int i = std::stoi(s.detail.substr(s.detail.rfind('/') + 1));
    // A missing entry starts at 0, so a lost, repeated or swapped command fails here, while
    // threads may interleave freely.
    EXPECT_EQ(i, next[t]) << "thread " << t;
    next[t] = i + 1;
  }
  for (int t = 0; t < threads; ++t) EXPECT_EQ(next[t], commands);
  for (const auto& panel : panels) {
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->lastAnimationTarget(), 0.0);
    EXPECT_FALSE(panel->isAnimating());
  }
}

}  // namespace
