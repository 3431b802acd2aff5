#include "hud/HUD.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "hud/HUDContent.h"
#include "platform/appkit/AppKit.h"
#include "platform/foundation/NSBundle.h"
#include "tests/support/MainQueueFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using PanelParts = HUDViews;

// A panel whose views cannot be read gives an empty set of parts, so a test should assert that a
// part is there before using it.
PanelParts partsOf(const std::shared_ptr<NSPanel>& panel) {
  return readHUDViews(*panel).value_or(HUDViews{});
}

class HUDTest : public MainQueueTest {
 protected:
  std::shared_ptr<HUD> hud_ = std::make_shared<HUD>();
};

TEST_F(HUDTest, TintsByCaseSensitiveSymbolPrefixEvenWithoutAnImage) {
  struct Case {
    const char* symbol;
    const char* tint;
    bool hasImage;
  };
  // The prefix that turns the tint orange is no longer than "exclamation", as the fourth symbol
  // shows, and the capital letter of the third does not match it. The tint depends on the name
  // alone, so unknown symbols get one too.
  const Case cases[] = {
      {"exclamationmark.triangle.fill", "systemOrangeColor", true},
      {"checkmark.circle.fill", "systemGreenColor", true},
      {"Exclamationmark.triangle.fill", "systemGreenColor", false},
      {"exclamation.unknown", "systemOrangeColor", false},
      {"no.such.symbol", "systemGreenColor", false},
  };
  for (const Case& c : cases) {
    hud_->show(c.symbol, "T", std::nullopt, 1.0);
    PanelParts parts = partsOf(hud_->panel());
    ASSERT_TRUE(parts.symbol) << c.symbol;
    EXPECT_EQ(parts.symbol->contentTintColor()->colorName(), c.tint) << c.symbol;
    EXPECT_EQ(parts.symbol->image() != nullptr, c.hasImage) << c.symbol;
    if (parts.symbol->image()) {
      EXPECT_EQ(parts.symbol->image()->symbolName(), c.symbol);
      EXPECT_EQ(parts.symbol->image()->symbolPointSize(), 22.0);
    } else {
      EXPECT_EQ(parts.symbol->frame().size.width, 0);  // an empty symbol view, text still laid out
      EXPECT_GT(parts.title->frame().size.width, 0);
    }
  }
}

TEST_F(HUDTest, ALongDetailIsTruncatedInTheMiddleWithinTheColumn) {
  std::string longPath = "/Users/demo/" + std::string(40, 'x') + "/" + std::string(40, 'y');
  // The detail is 93 characters of path plus " and more", far wider than the 230 points the column
  // may take.
  hud_->show("checkmark.circle.fill", "Copied 2 Items", longPath + " and more", 1.1);
  PanelParts parts = partsOf(hud_->panel());
  ASSERT_TRUE(parts.detail);
  EXPECT_LE(parts.column->frame().size.width, 230);
  EXPECT_LE(parts.detail->frame().size.width, 230);
  EXPECT_TRUE(parts.detail->isTruncated());
  EXPECT_FALSE(parts.title->isTruncated());
  // The panel is 300 points wide, so ending at 284 leaves a margin of 16 on the right.
  EXPECT_LE(CGRectGetMaxX(parts.row->frame()), 284);
}

TEST_F(HUDTest, AHugeDetailIsKeptWholeAndShownTruncated) {
  // Far longer than any label shows: it lays out only the ends, and keeps the whole text.
  std::string huge = "/head" + std::string(1 << 20, 'x') + "\xC3\xA9tail";
  hud_->show("checkmark.circle.fill", "Copied 1 Item", huge, 1.1);
  PanelParts parts = partsOf(hud_->panel());
  ASSERT_TRUE(parts.detail);
  // The stored text stays complete, including the two-byte character near its end; truncation
  // affects the drawing alone.
  EXPECT_EQ(parts.detail->stringValue(), huge);
  EXPECT_TRUE(parts.detail->isTruncated());
  EXPECT_LE(parts.detail->frame().size.width, 230);
}

struct Placement {
  const char* what;
  std::vector<std::pair<NSRect, NSRect>> screens;  // frame, visible frame
  NSPoint mouse;
  bool detail;
  NSPoint origin;
};

TEST_F(HUDTest, PlacesThePanelBelowThePointerWithinThePointersScreen) {
  const NSRect full = NSMakeRect(0, 0, 1920, 1080), visible = NSMakeRect(0, 0, 1920, 1055);
  const NSRect right = NSMakeRect(1920, 0, 1280, 800),
               rightVisible = NSMakeRect(1920, 40, 1280, 760);
  // The panel is 300 wide and 56 high, or 72 with a detail, and hangs 24 below the pointer: (1000,
  // 600) gives (1000 - 150, 600 - 24 - 56) = (850, 520). It then stays 8 points inside the visible
  // frame, so x = 5 gives -145, raised to 8. On the 200-point frame both limits cannot hold and
  // the right one wins, 200 - 308 = -108. A pointer outside the screens uses the first one; with
  // no screens nothing is limited.
  const Placement cases[] = {
      {"middle", {{full, visible}}, {1000, 600}, false, {850, 520}},
      {"middle with detail", {{full, visible}}, {1000, 600}, true, {850, 504}},
      {"right edge", {{full, visible}}, {1910, 600}, false, {1920 - 308, 520}},
      {"left edge", {{full, visible}}, {5, 600}, false, {8, 520}},
      {"bottom edge", {{full, visible}}, {1000, 60}, false, {850, 8}},
      {"menu bar", {{full, visible}}, {1000, 1079}, false, {850, 1055 - 56 - 8}},
      {"narrow visible frame",
       {{NSMakeRect(0, 0, 200, 1080), NSMakeRect(0, 0, 200, 1055)}},
       {100, 600},
       false,
       {200 - 308, 520}},
      {"second screen",
       {{full, visible}, {right, rightVisible}},
       {3190, 60},
       false,
       {3200 - 308, 48}},
      {"outside every screen",
       {{full, visible}, {right, rightVisible}},
       {-500, 5000},
       false,
       {8, 1055 - 56 - 8}},
      {"no screen", {}, {-500, 5000}, true, {-650, 5000 - 72 - 24}},
  };
  for (const Placement& c : cases) {
    std::vector<ScreenRecord> screens;
    for (const auto& [frame, visibleFrame] : c.screens) screens.push_back({frame, visibleFrame});
    // Screens and pointer must be set before show, which computes the position from them.
    SimulatedDesktop::setScreens(screens);
    SimulatedDesktop::setMouseLocation(c.mouse);
    hud_->show("checkmark.circle.fill", "T",
               c.detail ? std::optional<std::string>("d") : std::nullopt, 1.1);
    EXPECT_EQ(hud_->panel()->frame().origin, c.origin) << c.what;
  }
}

TEST_F(HUDTest, FadesInWaitsFadesOutOrdersOutAndCompletesOnce) {
  int completions = 0;
  double start = now();
  // Runs the queue up to a time counted from the start, not from the last step, so the small
  // offsets of earlier steps do not add up.
  auto runTo = [&](double t) { queue().runFor(start + t - now()); };
  // Stepping this far before and after a boundary shows on which side of it a change happens.
  const double eps = 1e-6;
  hud_->show("checkmark.circle.fill", "Copied", std::nullopt, 1.1, [&] { ++completions; });
  auto panel = hud_->panel();
  EXPECT_TRUE(panel->isVisible());
  EXPECT_DOUBLE_EQ(panel->alphaValue(), 0.0);
  runTo(0.06);
  // Half of the 0.12 s fade-in has passed.
  EXPECT_NEAR(panel->alphaValue(), 0.5, eps);
  runTo(0.12 + eps);
  EXPECT_DOUBLE_EQ(panel->alphaValue(), 1.0);
  runTo(1.1 - eps);
  EXPECT_DOUBLE_EQ(panel->alphaValue(), 1.0);  // the fade-out has not started
  runTo(1.1 + 0.125);
  EXPECT_NEAR(panel->alphaValue(), 0.5, eps);  // half way through the 0.25 s fade-out
  EXPECT_NEAR(*panel->lastAnimationStart(), start + 1.1, eps);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(completions, 0);
  runTo(1.1 + 0.25 - eps);
  EXPECT_EQ(completions, 0);
  // The duration counts from show and includes the fade-in, while the fade-out comes on top: the
  // panel goes and the completion runs at 1.1 + 0.25 = 1.35 s.
  runTo(1.1 + 0.25 + eps);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_DOUBLE_EQ(panel->alphaValue(), 0.0);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(hud_->panel(), nullptr);
  queue().runUntilIdle();
  // Draining the queue shows that no leftover task calls the completion again.
  EXPECT_EQ(completions, 1);
}

TEST_F(HUDTest, ALaterShowRetiresTheEarlierPanelWhoseDismissalLeavesTheNewOneAlone) {
  std::vector<std::string> done;
  hud_->show("checkmark.circle.fill", "first", std::nullopt, 1.1, [&] { done.push_back("first"); });
  auto first = hud_->panel();
  // The first panel is fully visible by now and its dismissal is still waiting in the queue; the
  // second show does not cancel it.
  queue().runFor(0.5);
  hud_->show("checkmark.circle.fill", "second", std::nullopt, 1.1,
             [&] { done.push_back("second"); });
  auto second = hud_->panel();
  EXPECT_NE(first, second);
  EXPECT_FALSE(first->isVisible());  // gone at once, without a fade
  EXPECT_TRUE(second->isVisible());
  // The clock is now just past 0.5 + 0.6 + 0.25 = 1.35 s, when the first panel's completion is
  // due. The second starts to fade at 1.6 s, so it must still be there.
  queue().runFor(0.6 + 0.25 + 1e-6);  // the first dismissal has run
  EXPECT_EQ(done, std::vector<std::string>{"first"});
  EXPECT_EQ(hud_->panel(), second);
  EXPECT_TRUE(second->isVisible());
  // This goes just past 1.85 s, the end of the second panel's fade-out: 0.5 + 1.1 + 0.25.
  queue().runFor(0.5);
  EXPECT_EQ(done, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(hud_->panel(), nullptr);
  EXPECT_FALSE(second->isVisible());
}

TEST_F(HUDTest, ADestroyedHUDsPanelStillFadesOutAndCompletes) {
  int completions = 0;
  long before = NSWindow::liveWindowCount();
  // A weak pointer does not keep the panel alive, so it can show when the last owner lets go.
  std::weak_ptr<NSPanel> panel;
  {
    auto hud = std::make_shared<HUD>();
    hud->show("checkmark.circle.fill", "Copied", "/tmp/a", 1.1, [&] { ++completions; });
    panel = hud->panel();
  }
  // With the HUD gone, the pending work holds the panel; once the queue has drained, nothing does
  // and it is freed.
  ASSERT_FALSE(panel.expired());
  EXPECT_TRUE(panel.lock()->isVisible());  // destroying the HUD neither hides nor closes it
  queue().runUntilIdle();
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(panel.expired());
  EXPECT_EQ(NSWindow::liveWindowCount(), before);
}

TEST_F(HUDTest, ADurationShorterThanTheFadeInStillEndsOrderedOutOnce) {
  int completions = 0;
  hud_->show("checkmark.circle.fill", "Copied", std::nullopt, 0.05, [&] { ++completions; });
  auto panel = hud_->panel();
  queue().runFor(0.05);
  // After 0.05 of 0.12 s the opacity is about 0.417. Jumping to full opacity before fading out
  // would show as a flash.
  EXPECT_NEAR(panel->alphaValue(), 0.05 / 0.12, 1e-9);  // the fade-out starts from here
  queue().runUntilIdle();
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_DOUBLE_EQ(panel->alphaValue(), 0.0);
}

TEST_F(HUDTest, AThousandShowsLeaveNoPanelAlive) {
  long before = NSWindow::liveWindowCount();
  int completions = 0;
  // The queue does not run inside the loop, so a thousand dismissals pile up. Each show replaces
  // the panel before it, yet every completion must still be called.
  for (int i = 0; i < 1000; ++i) {
    hud_->show("checkmark.circle.fill", "Copied", "/tmp/" + std::to_string(i), 1.1,
               [&] { ++completions; });
  }
  queue().runUntilIdle();
  EXPECT_EQ(completions, 1000);
  EXPECT_EQ(NSWindow::liveWindowCount(), before);
}

// Decodes PNG bytes with libpng through Cairo.
cairo_surface_t* decodePNG(const std::string& bytes) {
  // Tracks how far Cairo has read, since it asks for the bytes in pieces of its own choosing.
  struct Reader {
    const std::string* data;
    std::size_t at;
  } reader{&bytes, 0};
  return cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* out, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        // A request past the end is refused whole, so a cut-off PNG gives a surface with an error
        // status. Callers check that status before using the pixels, and own the surface.
        if (r->at + length > r->data->size()) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(out, r->data->data() + r->at, length);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
}

// The panel as drawn at one pixel per point, read back from its PNG: its size, and where the
// symbol's green and the text's light pixels fall (y down, from the top).
struct DrawnPanel {
  int width = 0, height = 0;
  struct Ink {
    // The box starts inside out, so the first pixel added sets all four sides. A right side still
    // at -1 means no pixel was found, which the tests check first.
    int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
    void add(int x, int y) {
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  } symbol, text;
  // The rows with text in them, as bands of adjacent rows, each with its brightest pixel.
  struct Band {
    int top, bottom, brightest;
  };
  std::vector<Band> lines;
  bool cornersClear = false;
};

DrawnPanel draw(const std::shared_ptr<NSPanel>& panel) {
  DrawnPanel drawn;
  // At scale 1 a pixel is a point, so pixel positions can be compared with layout distances
  // directly.
  cairo_surface_t* image = decodePNG(panel->renderPNG(1).bytes);
  EXPECT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  // ASSERT cannot be used in a function that returns a value, so a failed decode is recorded above
  // and an empty result goes back, which then fails the size checks.
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) return drawn;
  drawn.width = cairo_image_surface_get_width(image);
  drawn.height = cairo_image_surface_get_height(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  int stride = cairo_image_surface_get_stride(image);
  auto at = [&](int x, int y) {
    // Cairo keeps a pixel in 32 bits with alpha on top, then red, green and blue. Rows are stride
    // bytes apart, so the row offset uses the stride and not the width.
    return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
  };
  // -2 and not -1: with -1, text in row 0 would count as following a text row, and lines.back()
  // would be called on an empty vector.
  int lastTextRow = -2;
  for (int y = 0; y < drawn.height; ++y) {
    int rowBrightest = -1;
    for (int x = 0; x < drawn.width; ++x) {
      std::uint32_t pixel = at(x, y);
      int red = (pixel >> 16) & 255, green = (pixel >> 8) & 255, blue = pixel & 255;
      // Strong green with little red and blue is the symbol; the text test below needs three
      // nearly equal channels, so no pixel can count as both.
      if (green > 150 && red < 100 && blue < 130) drawn.symbol.add(x, y);
      // Text is grey to white on the dark panel.
      if (std::min({red, green, blue}) > 90 &&
          std::max({red, green, blue}) - std::min({red, green, blue}) < 30) {
        drawn.text.add(x, y);
        rowBrightest = std::max(rowBrightest, green);
      }
    }
    if (rowBrightest < 0) continue;
    // Adjacent rows extend the current band and a gap starts a new one: text in rows 20, 21, 22
    // and 30 gives the bands 20 to 22 and 30 to 30.
    if (lastTextRow == y - 1) {
      drawn.lines.back().bottom = y;
      drawn.lines.back().brightest = std::max(drawn.lines.back().brightest, rowBrightest);
    } else {
      drawn.lines.push_back({y, y, rowBrightest});
    }
    lastTextRow = y;
  }
  const int w = drawn.width - 1, h = drawn.height - 1;
  // A corner counts as clear when its alpha is zero. The centre must not be, or a fully
  // transparent picture would pass.
  drawn.cornersClear = (at(0, 0) >> 24) == 0 && (at(w, 0) >> 24) == 0 && (at(0, h) >> 24) == 0 &&
                       (at(w, h) >> 24) == 0 && (at(w / 2, h / 2) >> 24) != 0;
  cairo_surface_destroy(image);
  return drawn;
}

// What the panel looks like: 300 points wide, one line taller with a detail; the symbol 16 points
// in from the left, the text 12 points right of it and clear of the right edge, both centred
// vertically; the detail a second, dimmer line below the title; the corners cut round.
TEST_F(HUDTest, ThePanelIsDrawnWithTheSymbolThenTheTitleAndTheDetailBelowIt) {
  struct Case {
    std::optional<std::string> detail;
    int height;
    std::size_t lines;
  };
  // The order matters: the empty detail comes before the real one because its title band is stored
  // and then compared. No detail and an empty detail differ, 56 against 72 points high, though
  // both draw one line.
  const Case cases[] = {
      {std::nullopt, 56, 1}, {std::string(""), 72, 1}, {std::string("/tmp/a"), 72, 2}};
  DrawnPanel::Band titleOverEmptyDetail{-1, -1, -1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail ? "detail \"" + *c.detail + "\"" : "no detail");
    hud_->show("checkmark.circle.fill", "Copied 1 Item", c.detail, 1.1);
    DrawnPanel drawn = draw(hud_->panel());
    EXPECT_EQ(drawn.width, 300);
    EXPECT_EQ(drawn.height, c.height);
    EXPECT_TRUE(drawn.cornersClear);
    ASSERT_GE(drawn.symbol.right, 0);
    ASSERT_GE(drawn.text.right, 0);
    EXPECT_NEAR(drawn.symbol.left, 16, 2);
    EXPECT_NEAR((drawn.symbol.top + drawn.symbol.bottom) / 2.0, c.height / 2.0, 2);
    EXPECT_GE(drawn.text.left, drawn.symbol.right + 12);
    EXPECT_LE(drawn.text.left, drawn.symbol.right + 20);  // the glyphs' own margins
    EXPECT_LE(drawn.text.right, 300 - 16);
    ASSERT_EQ(drawn.lines.size(), c.lines);
    const DrawnPanel::Band first = drawn.lines.front(), last = drawn.lines.back();
    if (c.detail && c.detail->empty()) {
      // An empty detail still takes its line: the title stays where a detail's title is.
      titleOverEmptyDetail = first;
    } else {
      // Measured from the top of the first line to the bottom of the last, so one line or two are
      // centred as a block. The empty detail is left out, since its invisible line pushes the
      // title off centre.
      EXPECT_NEAR((first.top + last.bottom) / 2.0, c.height / 2.0, 4);
    }
    if (c.lines == 2) {
      EXPECT_EQ(first.top, titleOverEmptyDetail.top);
      EXPECT_EQ(first.bottom, titleOverEmptyDetail.bottom);
      EXPECT_GT(last.top, first.bottom);           // the detail below the title
      EXPECT_LT(last.brightest, first.brightest);  // and dimmer
    }
  }
}

TEST_F(HUDTest, TheRenderedPanelShowsTheTintInTheSymbolAndTextInTheTitle) {
  hud_->show("checkmark.circle.fill", "Copied 1 Item", "/tmp/report.txt", 1.1);
  auto panel = hud_->panel();
  PanelParts parts = partsOf(panel);
  const double scale = 2;
  cairo_surface_t* image = decodePNG(panel->renderPNG(scale).bytes);
  ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  // 300 by 72 points at scale 2.
  ASSERT_EQ(cairo_image_surface_get_width(image), 600);
  ASSERT_EQ(cairo_image_surface_get_height(image), 144);
  const unsigned char* data = cairo_image_surface_get_data(image);
  int stride = cairo_image_surface_get_stride(image);
  // Counts pixels in a rectangle given in panel points (y up) that satisfy the test.
  auto count = [&](NSRect r, auto test) {
    int hits = 0;
    // Panel coordinates point up and image rows go down, so the rectangle's top edge gives the
    // first row. The corner rectangle at y 71.5 with sides of 0.5 covers rows 0 to 1 and columns 0
    // to 1, ends excluded, which is exactly one pixel.
    for (int py = int((72 - CGRectGetMaxY(r)) * scale); py < int((72 - r.origin.y) * scale); ++py) {
      for (int px = int(r.origin.x * scale); px < int(CGRectGetMaxX(r) * scale); ++px) {
        auto pixel = *reinterpret_cast<const std::uint32_t*>(data + py * stride + px * 4);
        int a = pixel >> 24, red = (pixel >> 16) & 255, green = (pixel >> 8) & 255,
            blue = pixel & 255;
        if (test(red, green, blue, a)) ++hits;
      }
    }
    return hits;
  };
  auto inPanel = [&](const std::shared_ptr<NSView>& view) {
    // A frame is relative to its superview, so the origins of all the views above it are added to
    // reach panel coordinates.
    NSRect r = view->frame();
    for (auto parent = view->superview(); parent; parent = parent->superview()) {
      r.origin.x += parent->frame().origin.x;
      r.origin.y += parent->frame().origin.y;
    }
    return r;
  };
  auto green = [](int r, int g, int b, int) { return g > 150 && r < 100 && b < 130; };
  auto bright = [](int r, int g, int b, int) { return r > 150 && g > 150 && b > 150; };
  NSRect symbol = inPanel(parts.symbol), title = inPanel(parts.title);
  EXPECT_GT(count(symbol, green), 200);
  // The zero counts show that symbol and text do not spill into each other's area.
  EXPECT_EQ(count(title, green), 0);
  EXPECT_GT(count(title, bright), 50);
  EXPECT_EQ(count(symbol, bright), 0);
  // The corners are cut round: the very corner pixel is transparent.
  EXPECT_EQ(count(NSMakeRect(0, 71.5, 0.5, 0.5), [](int, int, int, int a) { return a == 0; }), 1);
  cairo_surface_destroy(image);
}

// The extension's bundle, in the user's language, for as long as it lives.
class InLanguage {
 public:
  explicit InLanguage(const std::string& lang) : env_(testing_support::languageEnv(lang)) {
    NSBundle::setMainBundlePath(testing_support::builtBundlePath());
  }
  ~InLanguage() { NSBundle::setMainBundlePath(NSBundle::executableFolder()); }

 private:
  testing_support::ScopedEnv env_;
};

struct Frames {
  NSRect row, symbol, column, title, detail;
  NSUserInterfaceLayoutDirection direction;
};

Frames framesOf(const std::shared_ptr<NSPanel>& panel) {
  PanelParts parts = partsOf(panel);
  EXPECT_TRUE(parts.row && parts.detail);
  if (!parts.row || !parts.detail) return {};
  return {parts.row->frame(),   parts.symbol->frame(), parts.column->frame(),
          parts.title->frame(), parts.detail->frame(), parts.row->userInterfaceLayoutDirection()};
}

// The mirror image of a frame inside a container of that width.
NSRect mirrored(NSRect frame, double width) {
  return {{width - CGRectGetMaxX(frame), frame.origin.y}, frame.size};
}

// In a language written right to left the panel is laid out as the mirror image of the same
// panel left to right: the row 16 points in from the right edge, the symbol at its right, the
// title and detail flush with the column's right edge, nothing else moved or resized.
TEST_F(HUDTest, RightToLeftThePanelIsTheMirrorImageOfItsLeftToRightLayout) {
  const std::string title = "\u05E9\u05E0\u05D9 \u05E4\u05E8\u05D9\u05D8\u05D9\u05DD";
  const std::string detail = "\u2068/Users/demo/Report.pdf\u2069 \u05D5\u05E2\u05D5\u05D3";
  auto show = [&](const std::string& lang) {
    InLanguage language(lang);
    hud_->show("checkmark.circle.fill", title, detail, 1.1);
    return framesOf(hud_->panel());
  };
  const Frames ltr = show("en_US.UTF-8");
  EXPECT_EQ(ltr.direction, NSUserInterfaceLayoutDirectionLeftToRight);
  EXPECT_EQ(ltr.row.origin.x, 16);
  EXPECT_EQ(show("ru_RU.UTF-8").direction, NSUserInterfaceLayoutDirectionLeftToRight);
  for (const char* lang : {"he_IL.UTF-8", "ar_EG.UTF-8"}) {
    SCOPED_TRACE(lang);
    const Frames rtl = show(lang);
    EXPECT_EQ(rtl.direction, NSUserInterfaceLayoutDirectionRightToLeft);
    EXPECT_EQ(rtl.row, mirrored(ltr.row, 300));
    EXPECT_EQ(CGRectGetMaxX(rtl.row), 300 - 16);
    EXPECT_EQ(rtl.symbol, mirrored(ltr.symbol, ltr.row.size.width));
    EXPECT_EQ(rtl.column, mirrored(ltr.column, ltr.row.size.width));
    EXPECT_EQ(rtl.title, mirrored(ltr.title, ltr.column.size.width));
    EXPECT_EQ(rtl.detail, mirrored(ltr.detail, ltr.column.size.width));
    EXPECT_LT(rtl.title.size.width, rtl.detail.size.width);  // so that flush right shows
    // As drawn, whatever the language by then: the symbol's green at the right, the text to its
    // left.
    DrawnPanel drawn = draw(hud_->panel());
    EXPECT_NEAR(drawn.symbol.right, 300 - 16, 2);
    EXPECT_LE(drawn.text.right, drawn.symbol.left - 12);
  }
}

// A line runs in the direction of its first strong character outside isolates, as if it began
// with that direction's mark: a detail that begins with an isolated path and goes on in Hebrew is
// a Hebrew line; a bare path is a left-to-right line in any language.
TEST_F(HUDTest, ALineRunsInTheDirectionOfItsFirstStrongCharacterOutsideIsolates) {
  auto pixels = [&](const std::string& detail) {
    hud_->show("checkmark.circle.fill", "T", detail, 1.1);
    return hud_->panel()->renderPNG(1).bytes;
  };
  const std::string rlm = "\u200F", lrm = "\u200E";
  const std::string hebrew = "\u2068/tmp/report.txt\u2069 \u05D5\u05E2\u05D5\u05D3";
  EXPECT_EQ(pixels(hebrew), pixels(rlm + hebrew));
  EXPECT_NE(pixels(hebrew), pixels(lrm + hebrew));  // the direction shows in this line
  const std::string path = "/tmp/\u05D3 report.txt";
  EXPECT_EQ(pixels(path), pixels(lrm + path));
  EXPECT_NE(pixels(path), pixels(rlm + path));
}

#ifdef TROVIK_DEBUG_CHECKS  // the checker is built in with the debug checks only
TEST(MainThreadCheckerDeathTest, TouchingAPanelOffTheMainThreadStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto panel =
      NSPanel::initWithContentRect(NSMakeRect(0, 0, 10, 10), 0, NSBackingStoreBuffered, false);
  EXPECT_DEATH(
      {
        std::thread worker([&] { panel->orderFrontRegardless(); });
        worker.join();
      },
      "Main Thread Checker: UI API called on a background thread: -\\[NSWindow "
      "orderFrontRegardless\\]");
}

TEST(LayoutDeathTest, AConstraintTheLayoutPassWouldIgnoreStopsWhereItIsActivated) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto parent = std::make_shared<NSView>();
  auto child = std::make_shared<NSView>();
  parent->addSubview(child);
  // Solved: the leading edge against the superview's.
  NSLayoutConstraint::activateConstraints(
      {child->leadingAnchor().constraintEqualToAnchor(parent->leadingAnchor(), 16)});
  // Not solved: the top edge.
  EXPECT_DEATH(NSLayoutConstraint::activateConstraints(
                   {child->topAnchor().constraintEqualToAnchor(parent->topAnchor(), 0)}),
               "not one the layout pass solves");
}
#endif

}  // namespace
