/*
 * Checks what the extension hands its host: the contextual menu, the toolbar menu and the toolbar
 * item's texts and image. The contextual menu only offers actions, so building it must leave the
 * clipboard alone, while the toolbar menu is empty and asking for it is itself the copy command.
 * That copy waits on a queue, so settle() has to run before the clipboard says anything about it.
 * The default copy style, the modifier flags and the pasteboard are shared through static calls,
 * so the toolbar test sets them afresh for each case.
 */
#include <gtest/gtest.h>

#include "tests/extension/ExtensionFixture.h"

namespace {

using MenusTest = ExtensionTest;

struct ItemShape {
  std::string title;
  // Empty for an item that only opens a submenu, as "Copy Path As" does.
  std::optional<SEL> action;
  bool hasSubmenu;
};

// Also records a failure for an item that has a key equivalent or a target of its own, so each
// comparison of shapes covers those two properties as well.
std::vector<ItemShape> shapeOf(const std::shared_ptr<NSMenu>& menu) {
  std::vector<ItemShape> shape;
  for (const auto& item : menu->itemArray()) {
    shape.push_back({item->title(), item->action(), item->hasSubmenu()});
    EXPECT_EQ(item->keyEquivalent(), "");
    EXPECT_EQ(item->target(), nullptr);
  }
  return shape;
}

// Stays in the namespace of ItemShape so that the comparison of whole vectors can find it by
// argument-dependent lookup.
bool operator==(const ItemShape& a, const ItemShape& b) {
  return a.title == b.title && a.action == b.action && a.hasSubmenu == b.hasSubmenu;
}

TEST_F(MenusTest, TheContextualMenuFollowsTheSetting) {
  for (bool shell : {false, true}) {
    CopyPreferences::setDefaultCopyIsShell(shell);
    for (FIMenuKind kind :
         {FIMenuKindContextualMenuForItems, FIMenuKindContextualMenuForContainer}) {
      auto top = menu(kind);
      ASSERT_TRUE(top);
      EXPECT_EQ(top->title(), "");
      EXPECT_EQ(shapeOf(top), (std::vector<ItemShape>{{"Copy Path", "copyPaths:", false},
                                                      {"Copy Path As", std::nullopt, true}}));
      auto image = top->itemArray()[0]->image();
      ASSERT_TRUE(image);
      EXPECT_EQ(image->symbolName(), "doc.on.clipboard");
      EXPECT_EQ(image->accessibilityDescription(), std::nullopt);
      auto sub = top->itemArray()[1]->submenu();
      EXPECT_EQ(sub->title(), "");
      std::vector<ItemShape> expected = {{"Shell-Quoted Paths", "copyShell:", false},
                                         {"Names Only", "copyNames:", false}};
      // The default style decides only whether the plain entry is listed: with shell off the
      // submenu has two entries, with shell on it has three and "Plain Paths" comes first. The
      // shell entry is there in both cases.
      if (shell) expected.insert(expected.begin(), {"Plain Paths", "copyPlain:", false});
      EXPECT_EQ(shapeOf(sub), expected) << "setting " << shell;
    }
  }
  EXPECT_EQ(clipboard(), std::nullopt);  // building a menu copies nothing
}

TEST_F(MenusTest, TheMenuIsInTheUsersLanguage) {
  auto german = testing_support::languageEnv("de_DE.UTF-8");
  auto top = menu(FIMenuKindContextualMenuForItems);
  EXPECT_EQ(top->itemArray()[0]->title(), "Pfad kopieren");
  // Index 0 is the shell entry only while the shell default is off; with it on, the plain entry
  // would come first.
  EXPECT_EQ(top->itemArray()[1]->submenu()->itemArray()[0]->title(), "Pfade für die Shell");
}

TEST_F(MenusTest, SidebarAndUnknownKindsGetNoMenuAndDoNothing) {
  // In FinderSync 2 is the sidebar kind and the others lie outside the enum. The values 0, 1 and 3
  // are left out because those kinds do give a menu.
  for (long kind : {2L, 4L, 5L, 99L, -1L}) {
    EXPECT_EQ(menu(static_cast<FIMenuKind>(kind), selecting({"/tmp/a"})), nullptr) << kind;
  }
  // A copy queued by mistake would land only when the queue runs, so without this the two checks
  // below could pass too early.
  settle();
  EXPECT_EQ(clipboard(), std::nullopt);
  EXPECT_TRUE(huds_.empty());
}

TEST_F(MenusTest, TheToolbarClickCopiesBeforeTheEmptyMenuReturns) {
  struct Case {
    NSEventModifierFlags flags;
    bool shellDefault;
    std::string text;
  };
  // Plain paths and names are joined by newlines, shell paths by spaces. Only the path with a
  // space gets quotes.
  const std::string plain = "/tmp/a b\n/tmp/c", quoted = "'/tmp/a b' /tmp/c", names = "a b\nc";
  // Option swaps the default style, and Shift alone gives names whatever the default. Option wins
  // over Shift, so both together with a shell default give plain text, as Option alone does.
  // Command, Control and Caps Lock change nothing.
  const Case cases[] = {
      {0, false, plain},
      {0, true, quoted},
      {NSEventModifierFlagOption, false, quoted},
      {NSEventModifierFlagOption, true, plain},
      {NSEventModifierFlagShift, false, names},
      {NSEventModifierFlagShift, true, names},
      {NSEventModifierFlagOption | NSEventModifierFlagShift, false, quoted},
      {NSEventModifierFlagOption | NSEventModifierFlagShift, true, plain},
      {NSEventModifierFlagCommand, false, plain},
      {NSEventModifierFlagControl, true, quoted},
      {NSEventModifierFlagCommand | NSEventModifierFlagControl | NSEventModifierFlagCapsLock, false,
       plain},
  };
  for (const Case& c : cases) {
    CopyPreferences::setDefaultCopyIsShell(c.shellDefault);
    SimulatedDesktop::setModifierFlags(c.flags);
    // Neighbouring cases can expect the same text, as the two Shift cases do, so a leftover from
    // the one before would hide a copy that never came.
    NSPasteboard::generalPasteboard()->clearContents();
    std::size_t pendingDuringCall = 0;
    std::shared_ptr<NSMenu> result;
    onHostThread(selecting({"/tmp/a b", "/tmp/c"}), [&] {
      result = extension_->menuForMenuKind(FIMenuKindToolbarItemMenu);
      // Read inside the call, straight after the menu returns, because a later read could find the
      // queue already drained.
      pendingDuringCall = queue().pendingCount();
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->title(), "");
    EXPECT_EQ(result->numberOfItems(), 0);
    EXPECT_GE(pendingDuringCall, 1u);  // the copy was queued inside the host's call
    settle();
    EXPECT_EQ(clipboard(), c.text) << std::hex << c.flags << " shell default " << c.shellDefault;
  }
}

TEST_F(MenusTest, TheToolbarItemHasItsNameTooltipAndOneTemplateImage) {
  EXPECT_EQ(extension_->toolbarItemName(), "Trovik");
  EXPECT_EQ(extension_->toolbarItemToolTip(), "Copy the paths of the selected items");
  {
    auto french = testing_support::languageEnv("fr_FR.UTF-8");
    EXPECT_EQ(extension_->toolbarItemToolTip(), "Copier les chemins des éléments sélectionnés");
  }
  std::shared_ptr<NSImage> first, second;
  // The read that builds the image goes through onHostThread and the next one is made directly, so
  // both ways must share one object.
  onHostThread({}, [&] { first = extension_->toolbarItemImage(); });
  second = extension_->toolbarItemImage();
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);  // built once, the same object on every read
  EXPECT_EQ(first->size(), NSMakeSize(18, 18));
  EXPECT_TRUE(first->isTemplate());
  ASSERT_EQ(first->representations().size(), 3u);
  EXPECT_EQ(NSGraphicsContext::currentContext(), nullptr);  // left as it was found

  auto symbol =
      NSImage::imageWithSystemSymbolName("doc.on.clipboard", "Trovik")
          ->imageWithSymbolConfiguration(
              NSImageSymbolConfiguration::configurationWithPointSize(14, NSFontWeightRegular));
  NSSize s = symbol->size();
  ASSERT_NE(s.width, s.height);  // the symbol is not square, so centring shows
  // Where a centred symbol belongs in the 18-point square: one of 12 by 16 points would start at
  // (3, 1).
  NSRect r = NSMakeRect((18 - s.width) * 0.5, (18 - s.height) * 0.5, s.width, s.height);

  // The representations must come in the order of scales 1, 2 and 3, which makes them 18, 36 and
  // 54 pixels wide, all with the same size in points.
  long scale = 1;
  for (const auto& rep : first->representations()) {
    auto bitmap = std::dynamic_pointer_cast<NSBitmapImageRep>(rep);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->pixelsWide(), 18 * scale);
    EXPECT_EQ(bitmap->pixelsHigh(), 18 * scale);
    EXPECT_EQ(bitmap->size(), NSMakeSize(18, 18));
    EXPECT_EQ(bitmap->bitsPerSample(), 8);
    EXPECT_EQ(bitmap->samplesPerPixel(), 4);
    EXPECT_TRUE(bitmap->hasAlpha());
    EXPECT_FALSE(bitmap->isPlanar());
    EXPECT_EQ(bitmap->colorSpaceName(), NSDeviceRGBColorSpace);
    // The minima start above any pixel index and the maxima below, so the first covered pixel sets
    // all four.
    long opaque = 0, covered = 0, minX = 1 << 20, maxX = -1, minY = 1 << 20, maxY = -1;
    for (long y = 0; y < bitmap->pixelsHigh(); ++y) {
      for (long x = 0; x < bitmap->pixelsWide(); ++x) {
        auto [red, green, blue, alpha] = bitmap->pixelAt(x, y);
        EXPECT_EQ(red | green | blue, 0) << "every pixel is black or transparent";
        if (alpha == 0) continue;
        // Inside the symbol's rectangle (row 0 is the top).
        double px = (x + 0.5) / scale, py = 18 - (y + 0.5) / scale;
        // Pixel centres are turned into points with y pointing up: at scale 2, row 0 gives py = 18
        // - 0.25 = 17.75. One pixel of slack on each side leaves room for softened edges.
        EXPECT_TRUE(px > r.origin.x - 1.0 / scale && px < CGRectGetMaxX(r) + 1.0 / scale &&
                    py > r.origin.y - 1.0 / scale && py < CGRectGetMaxY(r) + 1.0 / scale)
            << x << "," << y;
        ++covered;
        if (alpha == 255) ++opaque;
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
    }
    EXPECT_GT(opaque, 0);
    // The area grows with the square of the scale, so the least coverage is 40, 160 and 360
    // pixels.
    EXPECT_GT(covered, 40 * scale * scale);
    // Centred: the margins left and right (and above and below) differ by at most a pixel or two.
    long left = minX, right = bitmap->pixelsWide() - 1 - maxX;
    long top = minY, bottom = bitmap->pixelsHigh() - 1 - maxY;
    // Integer division makes the tolerance 1, 2 and 2 pixels for scales 1, 2 and 3.
    EXPECT_LE(std::abs(left - right), 1 + scale / 2) << "scale " << scale;
    EXPECT_LE(std::abs(top - bottom), 1 + scale / 2) << "scale " << scale;
    ++scale;
  }
}

}  // namespace

namespace {

TEST(NSMenuItemTarget, IsHeldWeakly) {
  auto item = NSMenuItem::initWithTitle("Copy Path", SEL("copyPaths:"), "");
  auto target = std::make_shared<NSObject>();
  item->setTarget(target);
  EXPECT_EQ(item->target(), target);
  // This was the only owner, so the object dies here and the item must then read as null, not as a
  // dangling pointer.
  target.reset();
  EXPECT_EQ(item->target(), nullptr);  // the item did not keep it alive
}

}  // namespace
