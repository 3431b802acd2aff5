// The remote backend with a sink that records what the caller would be told: the copy's bytes,
// the panel's pixels and frame in the caller's coordinates, its fade as alpha steps and its
// closing, each action's results to its own caller. The extension's own clipboard write and HUD
// run on top of it, on the main queue's virtual clock.
#include "platform/appkit/backend/remote/RemoteBackend.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <variant>

#include "extension/Clipboard.h"
#include "hud/HUD.h"
#include "hud/HUDContent.h"
#include "platform/appkit/AppKit.h"
#include "platform/appkit/backend/memory/MemoryBackend.h"
#include "platform/appkit/backend/memory/SimulatedDesktop.h"
#include "tests/support/MainQueueFixture.h"

namespace {

using remote_backend::ActionScope;
using remote_backend::CallerPlace;

struct Text {
  std::string bytes;
};
struct Show {
  std::uint64_t panel;
  std::string png;
  NSRect frame;
  double scale, alpha;
};
struct Alpha {
  std::uint64_t panel;
  double alpha;
};
struct Close {
  std::uint64_t panel;
};
struct Words {
  std::uint64_t panel;
  WindowAccessibilityRecord text;
};
using Event = std::variant<Text, Show, Alpha, Close, Words>;

class RecordingSink : public remote_backend::ResultSink {
 public:
  void clipboardText(std::shared_ptr<const std::string> text) override { record(Text{*text}); }
  void panelShow(std::uint64_t panel, const std::string& png, NSRect frame, double scale,
                 double alpha) override {
    record(Show{panel, png, frame, scale, alpha});
  }
  void panelText(std::uint64_t panel, const WindowAccessibilityRecord& text) override {
    record(Words{panel, text});
  }
  void panelAlpha(std::uint64_t panel, double alpha) override { record(Alpha{panel, alpha}); }
  void panelClose(std::uint64_t panel) override { record(Close{panel}); }

  template <typename T>
  std::vector<T> all() const {
    std::vector<T> found;
    for (const auto& [at, event] : events) {
      if (auto* e = std::get_if<T>(&event)) found.push_back(*e);
    }
    return found;
  }
  std::vector<std::pair<double, Event>> events;

 private:
  void record(Event e) { events.emplace_back(DispatchQueue::main().now(), std::move(e)); }
};

// The width and height of PNG bytes, decoded by libpng through Cairo.
std::pair<int, int> pngSize(const std::string& bytes) {
  struct Reader {
    const std::string* data;
    std::size_t at;
  } reader{&bytes, 0};
  cairo_surface_t* image = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* out, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        if (r->at + length > r->data->size()) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(out, r->data->data() + r->at, length);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  std::pair<int, int> size{-1, -1};
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
    size = {cairo_image_surface_get_width(image), cairo_image_surface_get_height(image)};
  }
  cairo_surface_destroy(image);
  return size;
}

CallerPlace windowPlace(NSRect window, std::optional<NSPoint> pointer, double scale = 1) {
  CallerPlace place;
  place.windowCoordinates = true;
  place.window = window;
  place.pointer = pointer;
  place.scale = scale;
  return place;
}

class RemoteBackendTest : public MainQueueTest {
 protected:
  // One action as the service runs it: the extension queues its copy on the main queue during
  // the request, and the scope ends with the request.
  void act(const std::shared_ptr<RecordingSink>& sink, const CallerPlace& place,
           std::function<void()> queued) {
    ActionScope scope(sink, place);
    queue().async(std::move(queued));
    scope.finish();
  }
  void copy(const std::shared_ptr<RecordingSink>& sink, const CallerPlace& place, PathList paths,
            CopyStyle style = CopyStyle::paths) {
    act(sink, place, [this, paths, style] { copyToClipboard(paths, style, hud_); });
  }
  std::shared_ptr<HUD> hud_ = std::make_shared<HUD>();
};

TEST_F(RemoteBackendTest, ACopyReachesTheCallerAsTextThenAPanelThatFadesInAndOutAndCloses) {
  auto sink = std::make_shared<RecordingSink>();
  const std::string odd = "/tmp/\xff\xfe it's";
  long before = memory_backend::pasteboard()->changeCount();
  copy(sink, windowPlace(NSMakeRect(0, 0, 800, 600), NSMakePoint(400, 300), 2), {odd, "/tmp/b"},
       CopyStyle::shell);

  // Within the action: the text as the pasteboard holds it (bytes that are not UTF-8 spelled for
  // the shell), then the panel's words, then the panel, transparent, under the pointer.
  ASSERT_EQ(sink->events.size(), 3u);
  EXPECT_EQ(std::get<Text>(sink->events[0].second).bytes,
            "'/tmp/'\"$(printf '\\377\\376')\"' it'\\''s' /tmp/b");
  ASSERT_TRUE(std::holds_alternative<Words>(sink->events[1].second));
  const Show shown = std::get<Show>(sink->events[2].second);
  EXPECT_EQ(shown.frame, NSMakeRect(250, 324, 300, 72));
  EXPECT_EQ(shown.scale, 2);
  EXPECT_EQ(shown.alpha, 0);
  EXPECT_EQ(pngSize(shown.png), std::make_pair(600, 144));
  // The backend in use before is back; its pasteboard never saw the copy.
  EXPECT_EQ(currentAppKitBackend().pasteboard, memory_backend::pasteboard());
  EXPECT_EQ(memory_backend::pasteboard()->changeCount(), before);

  const double shownAt = sink->events[2].first;
  queue().runUntilIdle();
  // Steps up to 1 over the fade-in, then down towards 0 from the dismissal on, then the close.
  std::vector<double> up, down;
  std::optional<double> downFrom;
  for (const auto& [at, event] : sink->events) {
    if (auto* step = std::get_if<Alpha>(&event)) {
      EXPECT_EQ(step->panel, shown.panel);
      if (at < shownAt + 1.1) {
        up.push_back(step->alpha);
      } else {
        if (!downFrom) downFrom = at;
        down.push_back(step->alpha);
      }
    }
  }
  ASSERT_GE(up.size(), 3u);
  ASSERT_GE(down.size(), 6u);
  EXPECT_TRUE(std::is_sorted(up.begin(), up.end())) << ::testing::PrintToString(up);
  EXPECT_TRUE(std::is_sorted(down.rbegin(), down.rend())) << ::testing::PrintToString(down);
  EXPECT_EQ(up.back(), 1);
  EXPECT_LE(down.back(), 0.1);  // within a step of the end, when the panel is ordered out
  EXPECT_LT(*downFrom - shownAt, 1.1 + 0.1);
  ASSERT_TRUE(std::holds_alternative<Close>(sink->events.back().second));
  EXPECT_EQ(std::get<Close>(sink->events.back().second).panel, shown.panel);
  EXPECT_NEAR(sink->events.back().first - shownAt, 1.1 + 0.25, 0.05);
  EXPECT_EQ(sink->all<Show>().size(), 1u);
  EXPECT_EQ(sink->all<Text>().size(), 1u);
}

// The panel comes with its words, before its pixels: a notification named by its title and
// described by its detail, as the panel's own labels show them. It is drawn in the caller's
// appearance: at a text scale of 1.5 everything is half as large again (placed by the same rules,
// in the caller's points), light, and with reduced motion its fades have no steps.
TEST_F(RemoteBackendTest, ThePanelComesWithItsWordsAndInTheCallersAppearance) {
  std::optional<HUDContent> content;
  auto restore = NSWindow::saveOrderFrontObserver();
  NSWindow::setOrderFrontObserver(
      [&](const std::shared_ptr<NSWindow>& w) { content = readHUDContent(*w); });
  auto sink = std::make_shared<RecordingSink>();
  CallerPlace place = windowPlace(NSMakeRect(0, 0, 800, 600), NSMakePoint(400, 300));
  place.appearance = {1.5, false, false, true};
  copy(sink, place, {"/tmp/a"});
  queue().runUntilIdle();
  restore();
  ASSERT_TRUE(content && content->detail);

  std::vector<Words> words = sink->all<Words>();
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].text.role, WindowAccessibilityRecord::Role::notification);
  EXPECT_EQ(words[0].text.name, content->title);
  EXPECT_EQ(words[0].text.description, *content->detail);
  auto wordsAt = std::find_if(sink->events.begin(), sink->events.end(),
                              [](auto& e) { return std::holds_alternative<Words>(e.second); });
  auto showAt = std::find_if(sink->events.begin(), sink->events.end(),
                             [](auto& e) { return std::holds_alternative<Show>(e.second); });
  EXPECT_LT(wordsAt, showAt);

  // Centred under the pointer and 24 points below it, in points half as large again.
  const Show shown = std::get<Show>(showAt->second);
  EXPECT_NEAR(shown.frame.origin.x, 400 - 225, 1e-9);
  EXPECT_NEAR(shown.frame.origin.y, 300 + 36, 1e-9);
  EXPECT_NEAR(shown.frame.size.width, 450, 1e-9);
  EXPECT_NEAR(shown.frame.size.height, 108, 1e-9);
  EXPECT_EQ(pngSize(shown.png), std::make_pair(450, 108));
  for (const Alpha& a : sink->all<Alpha>()) {
    EXPECT_TRUE(a.alpha == 0 || a.alpha == 1) << a.alpha;
  }
  EXPECT_EQ(sink->all<Close>().size(), 1u);
}

TEST_F(RemoteBackendTest, ThePanelIsPlacedInTheCallersCoordinatesWithinItsWindowOnItsMonitor) {
  struct Case {
    const char* what;
    CallerPlace place;
    NSRect frame;  // y down
  };
  CallerPlace clipped = windowPlace(NSMakeRect(0, 0, 800, 600), NSMakePoint(590, 300));
  clipped.monitor = NSMakeRect(-300, -100, 900, 1000);  // the window's right part is off it
  CallerPlace desktop;
  desktop.monitor = NSMakeRect(1280, 0, 1920, 1080);
  desktop.workarea = NSMakeRect(1280, 0, 1920, 1040);
  desktop.pointer = NSMakePoint(1300, 1030);
  const Case cases[] = {
      {"in the middle", windowPlace(NSMakeRect(0, 0, 800, 600), NSMakePoint(400, 300)),
       NSMakeRect(250, 324, 300, 72)},
      {"no pointer: the window's middle", windowPlace(NSMakeRect(0, 0, 800, 600), std::nullopt),
       NSMakeRect(250, 324, 300, 72)},
      {"near the right edge", windowPlace(NSMakeRect(0, 0, 800, 600), NSMakePoint(795, 300)),
       NSMakeRect(492, 324, 300, 72)},
      {"near the left edge", windowPlace(NSMakeRect(0, 0, 800, 600), NSMakePoint(5, 300)),
       NSMakeRect(8, 324, 300, 72)},
      {"near the bottom", windowPlace(NSMakeRect(0, 0, 800, 600), NSMakePoint(400, 590)),
       NSMakeRect(250, 520, 300, 72)},
      {"outside the window", windowPlace(NSMakeRect(0, 0, 800, 600), NSMakePoint(1000, 700)),
       NSMakeRect(492, 520, 300, 72)},
      {"a window narrower than the panel",
       windowPlace(NSMakeRect(0, 0, 200, 400), NSMakePoint(100, 100)),
       NSMakeRect(-108, 124, 300, 72)},
      {"a window partly off its monitor", clipped, NSMakeRect(292, 324, 300, 72)},
      {"the desktop's coordinates, a second monitor's corner", desktop,
       NSMakeRect(1288, 960, 300, 72)},
  };
  for (const Case& c : cases) {
    auto sink = std::make_shared<RecordingSink>();
    act(sink, c.place, [this] { hud_->show("checkmark.circle.fill", "Copied", "/tmp/a", 1.1); });
    auto shows = sink->all<Show>();
    ASSERT_EQ(shows.size(), 1u) << c.what;
    EXPECT_EQ(shows[0].frame, c.frame) << c.what;
    queue().runUntilIdle();
  }
}

TEST_F(RemoteBackendTest, EachActionsResultsGoToItsOwnCallerAlone) {
  auto first = std::make_shared<RecordingSink>(), second = std::make_shared<RecordingSink>();
  copy(first, windowPlace(NSMakeRect(0, 0, 800, 600), NSMakePoint(100, 100), 1), {"/tmp/a"});
  queue().runFor(0.5);
  // A second copy from another window while the first panel shows: the first panel goes at
  // once (for its own caller), the second shows for the second caller only.
  copy(second, windowPlace(NSMakeRect(0, 0, 1000, 700), NSMakePoint(600, 400), 1.5),
       {"/tmp/b", "/tmp/c"}, CopyStyle::names);
  queue().runUntilIdle();

  auto firstShows = first->all<Show>(), secondShows = second->all<Show>();
  ASSERT_EQ(firstShows.size(), 1u);
  ASSERT_EQ(secondShows.size(), 1u);
  EXPECT_NE(firstShows[0].panel, secondShows[0].panel);
  EXPECT_EQ(first->all<Text>()[0].bytes, "/tmp/a");
  EXPECT_EQ(second->all<Text>()[0].bytes, "b\nc");
  EXPECT_EQ(pngSize(secondShows[0].png), std::make_pair(450, 108));
  EXPECT_EQ(secondShows[0].frame, NSMakeRect(450, 424, 300, 72));
  for (const auto& [at, event] : first->events) {
    if (auto* step = std::get_if<Alpha>(&event)) {
      EXPECT_EQ(step->panel, firstShows[0].panel);
    }
    if (auto* closed = std::get_if<Close>(&event)) {
      EXPECT_EQ(closed->panel, firstShows[0].panel);
    }
  }
  for (const auto& [at, event] : second->events) {
    if (auto* step = std::get_if<Alpha>(&event)) {
      EXPECT_EQ(step->panel, secondShows[0].panel);
    }
  }
  // The first panel closed when the second came, once.
  auto firstCloses = first->all<Close>();
  ASSERT_EQ(firstCloses.size(), 1u);
  EXPECT_EQ(second->all<Close>().size(), 1u);
  double firstClosedAt = 0;
  for (const auto& [at, event] : first->events) {
    if (std::holds_alternative<Close>(event)) firstClosedAt = at;
  }
  EXPECT_EQ(firstClosedAt, second->events.front().first);
}

TEST_F(RemoteBackendTest, TheCallersKeysHoldForTheActionAndTheBackendComesBackEvenWhenItThrows) {
  SimulatedDesktop::setModifierFlags(NSEventModifierFlagShift);
  CallerPlace place = windowPlace(NSMakeRect(0, 0, 800, 600), NSMakePoint(10, 20));
  place.modifiers = NSEventModifierFlagOption;
  auto sink = std::make_shared<RecordingSink>();
  std::optional<NSEventModifierFlags> seen;
  std::optional<NSPoint> pointer;
  EXPECT_THROW(act(sink, place,
                   [&] {
                     seen = NSEvent::modifierFlags();
                     pointer = NSEvent::mouseLocation();
                     throw std::runtime_error("a block that fails");
                   }),
               std::runtime_error);
  EXPECT_EQ(seen, NSEventModifierFlagOption);
  EXPECT_EQ(pointer, NSMakePoint(10, -20));  // the caller's y down, as the platform's y up
  EXPECT_EQ(NSEvent::modifierFlags(), NSEventModifierFlagShift);
  EXPECT_EQ(currentAppKitBackend().desktop, memory_backend::desktop());
}

TEST_F(RemoteBackendTest,
       FromAWorkerTheActionWaitsForEarlierBlocksAndItsOwnRunWithTheCallersParts) {
  // A block queued before the action (an earlier action's copy) runs with the parts of its time.
  std::shared_ptr<PasteboardServer> seenEarlier, seenByAction, seenAfter;
  queue().async([&] { seenEarlier = currentAppKitBackend().pasteboard; });
  auto sink = std::make_shared<RecordingSink>();
  std::atomic<bool> done{false};
  std::optional<NSEventModifierFlags> keys;
  std::thread worker([&] {
    CallerPlace place = windowPlace(NSMakeRect(0, 0, 800, 600), NSMakePoint(400, 300));
    place.modifiers = NSEventModifierFlagShift;
    remote_backend::ActionScope scope(sink, place);
    keys = NSEvent::modifierFlags();  // read during the request, on its own thread
    queue().async([&] {
      seenByAction = currentAppKitBackend().pasteboard;
      copyToClipboard({"/tmp/a"}, CopyStyle::paths, hud_);
    });
    scope.finish();
    queue().async([&] { seenAfter = currentAppKitBackend().pasteboard; });
    done = true;
  });
  // The main thread runs the queue meanwhile, as the service's main loop does.
  while (!done || queue().secondsUntilNextBlock() == 0.0) queue().runFor(0);
  worker.join();
  EXPECT_EQ(seenEarlier, memory_backend::pasteboard());
  ASSERT_TRUE(seenByAction);
  EXPECT_NE(seenByAction, memory_backend::pasteboard());
  EXPECT_EQ(seenAfter, memory_backend::pasteboard());
  EXPECT_EQ(keys, NSEventModifierFlagShift);
  ASSERT_EQ(sink->all<Text>().size(), 1u);
  EXPECT_EQ(sink->all<Text>()[0].bytes, "/tmp/a");
  EXPECT_EQ(sink->all<Show>().size(), 1u);
}

TEST_F(RemoteBackendTest, FromAWorkerAMainQueueThatDoesNotComeInTimeIsAnErrorAndChangesNothing) {
  auto sink = std::make_shared<RecordingSink>();
  std::thread worker([&] {
    EXPECT_THROW(remote_backend::ActionScope(sink, CallerPlace{}, 0.05), std::runtime_error);
  });
  worker.join();  // the main thread never ran the queue meanwhile
  queue().runUntilIdle();
  EXPECT_EQ(currentAppKitBackend().pasteboard, memory_backend::pasteboard());
}

}  // namespace
