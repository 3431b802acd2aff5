/*
 * Shows a short message in a borderless floating panel near the pointer. Each call builds a fresh
 * panel, places it, fades it in and queues its dismissal on the main queue, which fades it out and
 * then calls the completion. Calls may overlap: `panel_` holds only the newest panel, while each
 * queued dismissal holds its own, so an older one can finish without disturbing its successor.
 */
#include "hud/HUD.h"

#include <algorithm>
#include <vector>

#include "platform/appkit/AppKit.h"
#include "platform/dispatch/Dispatch.h"

namespace {

constexpr double kWidth = 300;
constexpr double kHeightWithDetail = 72;
constexpr double kHeightWithoutDetail = 56;
constexpr double kCornerRadius = 14.0;
constexpr double kSymbolPointSize = 22.0;
constexpr double kTitleFontSize = 14.0;
constexpr double kDetailFontSize = 11.0;
constexpr double kInset = 16;
constexpr double kSymbolSpacing = 12.0;
constexpr double kLineSpacing = 2.0;
// With insets of 16 on both sides and a spacing of 12, a width of 300 leaves 256 for symbol and
// text; this limit keeps 26 of that for the symbol.
constexpr double kTextColumnMaxWidth = 230;

// Vertical distance from the pointer down to the panel's top edge.
constexpr double kPointerGap = 24;
constexpr double kScreenMargin = 8;
constexpr double kFadeIn = 0.12;
constexpr double kFadeOut = 0.25;

constexpr unsigned long kCollectionBehavior = NSWindowCollectionBehaviorCanJoinAllSpaces |
                                              NSWindowCollectionBehaviorTransient |
                                              NSWindowCollectionBehaviorIgnoresCycle;

// The first screen whose frame holds the point, else the main screen, else none.
std::shared_ptr<NSScreen> screenContaining(NSPoint point) {
  for (const auto& screen : NSScreen::screens()) {
    if (NSMouseInRect(point, screen->frame(), false)) return screen;
  }
  return NSScreen::mainScreen();
}

}  // namespace

void HUD::show(const std::string& symbol, const std::string& title,
               std::optional<std::string> detail, double duration,
               std::function<void()> completion) {
  // The previous panel leaves at once; its own dismissal still runs on schedule.
  if (panel_) panel_->orderOut(nullptr);
  double height = detail ? kHeightWithDetail : kHeightWithoutDetail;
  auto panel = buildPanel(symbol, title, std::move(detail), height);
  present(panel, height, duration, std::move(completion));
}

// Builds the panel at the origin without showing it; present() gives it its place. The nesting
// made here (effect view, row, then symbol and text column) is what readHUDViews walks, so the two
// must change together.
std::shared_ptr<NSPanel> HUD::buildPanel(const std::string& symbol, const std::string& title,
                                         std::optional<std::string> detail, double height) {
  auto panel = NSPanel::initWithContentRect(NSMakeRect(0, 0, kWidth, height),
                                            NSWindowStyleMaskNonactivatingPanel,
                                            NSBackingStoreBuffered, false);
  panel->setLevel(NSStatusWindowLevel);
  // The window itself draws nothing, so that only the rounded effect view shows and the corners
  // stay clear.
  panel->setOpaque(false);
  panel->setBackgroundColor(NSColor::clearColor());
  panel->setHasShadow(true);
  // Clicks go through to whatever lies under the panel.
  panel->setIgnoresMouseEvents(true);
  panel->setReleasedWhenClosed(false);
  panel->setCollectionBehavior(kCollectionBehavior);

  auto effect =
      std::make_shared<NSVisualEffectView>(panel->contentRectForFrameRect(panel->frame()));
  effect->setMaterial(NSVisualEffectMaterialHUDWindow);
  effect->setState(NSVisualEffectStateActive);
  effect->setBlendingMode(NSVisualEffectBlendingModeBehindWindow);
  effect->setWantsLayer(true);
  if (auto layer = effect->layer()) {
    layer->setCornerRadius(kCornerRadius);
    layer->setMasksToBounds(true);
  }
  panel->setContentView(effect);

  auto symbolView = std::make_shared<NSImageView>();
  // An unknown symbol name leaves the image view empty; the panel is still built, with its text.
  if (auto image = NSImage::imageWithSystemSymbolName(symbol, std::nullopt)) {
    auto configuration = NSImageSymbolConfiguration::configurationWithPointSize(
        kSymbolPointSize, NSFontWeightSemibold);
    symbolView->setImage(image->imageWithSymbolConfiguration(configuration));
  }
  // The name's prefix picks the tint: "exclamationmark.triangle" turns orange, "checkmark.circle"
  // green.
  symbolView->setContentTintColor(symbol.starts_with("exclamation") ? NSColor::systemOrangeColor()
                                                                    : NSColor::systemGreenColor());

  auto titleLabel = NSTextField::labelWithString(title);
  titleLabel->setFont(NSFont::systemFontOfSize(kTitleFontSize, NSFontWeightSemibold));
  titleLabel->setTextColor(NSColor::labelColor());

  auto textColumn = NSStackView::stackViewWithViews({titleLabel});
  textColumn->setOrientation(NSUserInterfaceLayoutOrientationVertical);
  textColumn->setAlignment(NSLayoutAttributeLeading);
  textColumn->setSpacing(kLineSpacing);

  if (detail) {
    auto detailLabel = NSTextField::labelWithString(std::move(*detail));
    detailLabel->setFont(NSFont::systemFontOfSize(kDetailFontSize));
    detailLabel->setTextColor(NSColor::secondaryLabelColor());
    detailLabel->setLineBreakMode(NSLineBreakByTruncatingMiddle);
    // A long detail gives way before the column's width limit does, and is then cut in the middle,
    // which keeps both its start and its end readable.
    detailLabel->setContentCompressionResistancePriority(NSLayoutPriorityDefaultLow,
                                                         NSLayoutConstraintOrientationHorizontal);
    textColumn->addArrangedSubview(detailLabel);
  }

  auto row = NSStackView::stackViewWithViews({symbolView, textColumn});
  row->setOrientation(NSUserInterfaceLayoutOrientationHorizontal);
  row->setAlignment(NSLayoutAttributeCenterY);
  row->setSpacing(kSymbolSpacing);
  // Without this, constraints made from the autoresizing mask would conflict with the ones
  // activated below.
  row->setTranslatesAutoresizingMaskIntoConstraints(false);
  effect->addSubview(row);

  // The trailing edge and the column width are upper limits only, so a short text leaves the row
  // at the left with free space after it.
  NSLayoutConstraint::activateConstraints({
      row->leadingAnchor().constraintEqualToAnchor(effect->leadingAnchor(), kInset),
      row->trailingAnchor().constraintLessThanOrEqualToAnchor(effect->trailingAnchor(), -kInset),
      row->centerYAnchor().constraintEqualToAnchor(effect->centerYAnchor()),
      textColumn->widthAnchor().constraintLessThanOrEqualToConstant(kTextColumnMaxWidth),
  });
  return panel;
}

void HUD::present(const std::shared_ptr<NSPanel>& panel, double height, double duration,
                  std::function<void()> completion) {
  NSPoint mouse = NSEvent::mouseLocation();
  auto screen = screenContaining(mouse);
  // Centred under the pointer, with y growing upwards: a pointer at (1000, 500) and a height of 72
  // give an origin of (850, 404).
  double x = mouse.x - kWidth / 2;
  double y = mouse.y - height - kPointerGap;
  if (screen) {
    // Lower bound first, upper bound last: when they cross, the right and top margins win.
    NSRect v = screen->visibleFrame();
    // On a visible frame from 0 to 1440, a pointer at x = 1400 asks for 1250 and gets 1440 - 300 -
    // 8 = 1132.
    x = std::min(std::max(x, CGRectGetMinX(v) + kScreenMargin),
                 CGRectGetMaxX(v) - kWidth - kScreenMargin);
    y = std::min(std::max(y, CGRectGetMinY(v) + kScreenMargin),
                 CGRectGetMaxY(v) - height - kScreenMargin);
  }
  panel->setFrameOrigin(NSMakePoint(x, y));
  // Made transparent before it is ordered in, so that it does not flash at full strength ahead of
  // the fade.
  panel->setAlphaValue(0.0);
  // Brings the panel up even when the application is not the active one.
  panel->orderFrontRegardless();
  panel_ = panel;

  NSAnimationContext::runAnimationGroup([&](NSAnimationContext& context) {
    context.setDuration(kFadeIn);
    panel->animator().setAlphaValue(1.0);
  });

  // The dismissal keeps its panel and the completion alive, but not the HUD.
  std::weak_ptr<HUD> weakSelf = weak_from_this();
  // The delay counts from here and so includes the fade-in: a duration of 1.5 starts the fade-out
  // after about 1.5 seconds and reaches the completion at about 1.75.
  DispatchQueue::main().asyncAfter(DispatchTime::now() + duration,
                                   [panel, weakSelf, completion = std::move(completion)] {
                                     NSAnimationContext::runAnimationGroup(
                                         [&](NSAnimationContext& context) {
                                           context.setDuration(kFadeOut);
                                           panel->animator().setAlphaValue(0.0);
                                         },
                                         [panel, weakSelf, completion] {
                                           panel->orderOut(nullptr);
                                           if (auto self = weakSelf.lock()) {
                                             // A later show() may have put its own panel here by
                                             // now; that one must stay until its own dismissal.
                                             if (self->panel_ == panel) self->panel_.reset();
                                           }
                                           // An empty std::function would throw when called.
                                           if (completion) completion();
                                         });
                                   });
}
