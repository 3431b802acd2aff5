/*
 * Builds layout constraints from view anchors, keeps the tree of views, computes their frames and
 * draws them through cairo. An activated constraint is stored on the view that is its first item,
 * and the layout pass reads it from there: constant limits shape the size, and edges tied to the
 * superview shape the position. Layout runs from the top down, because a view's bounds must be
 * settled before its subviews are placed in them. Drawing then walks the same tree using the
 * stored frames, so layout has to come first for constrained views to appear in their computed
 * places. Most entry points that change or read the tree call the main thread check.
 */
#include "platform/appkit/NSView.h"

#include <cstdio>
#include <cstdlib>

#include "platform/appkit/CairoBridge.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/MainThreadChecker.h"

// --- Constraints and anchors ---

namespace {

// Whether the layout pass solves this kind of constraint: a view's own width or height against a
// constant, or an edge of a view against an edge of its superview (leading or left equal, trailing
// or right at most, centre-Y equal).
[[maybe_unused]] bool layoutPassSolves(const NSLayoutConstraint& c, const NSView& view) {
  NSLayoutAttribute a = c.firstAttribute();
  auto second = c.secondItem();
  if (!second) {
    return (a == NSLayoutAttributeWidth || a == NSLayoutAttributeHeight) &&
           c.secondAttribute() == NSLayoutAttributeNotAnAttribute;
  }
  // The view has to be in its superview already when its edge constraints are checked; before
  // addSubview, superview() is null and the constraint counts as unsolved.
  if (second != view.superview()) return false;
  switch (c.secondAttribute()) {
    case NSLayoutAttributeLeading:
    case NSLayoutAttributeLeft:
    case NSLayoutAttributeTrailing:
    case NSLayoutAttributeRight:
    case NSLayoutAttributeCenterY:
      break;
    default:
      return false;
  }
  // The relations accepted here mirror what frameFromConstraints picks up: it sets a position only
  // from an equality, and uses a trailing edge only as an upper limit.
  if (a == NSLayoutAttributeLeading || a == NSLayoutAttributeLeft ||
      a == NSLayoutAttributeCenterY) {
    return c.relation() == NSLayoutRelationEqual;
  }
  if (a == NSLayoutAttributeTrailing || a == NSLayoutAttributeRight) {
    return c.relation() == NSLayoutRelationLessThanOrEqual;
  }
  return false;
}

}  // namespace

// Null entries, constraints already active and those whose first view is gone are skipped, so
// passing the same constraint twice registers it once. The view owns the constraint while the
// constraint refers to its views weakly, so no ownership cycle arises.
void NSLayoutConstraint::activateConstraints(
    const std::vector<std::shared_ptr<NSLayoutConstraint>>& list) {
  NSRequireMainThread("+[NSLayoutConstraint activateConstraints:]");
  for (const auto& constraint : list) {
    if (!constraint || constraint->active_) continue;
    auto view = constraint->firstItem();
    if (!view) continue;
#ifdef TROVIK_DEBUG_CHECKS
    // A constraint the layout pass would ignore is a programming error: stop where it is made.
    if (!layoutPassSolves(*constraint, *view)) {
      std::fprintf(stderr,
                   "Layout: a constraint of attribute %ld to attribute %ld, relation %ld, is not "
                   "one the layout pass solves\n",
                   static_cast<long>(constraint->firstAttribute()),
                   static_cast<long>(constraint->secondAttribute()),
                   static_cast<long>(constraint->relation()));
      std::abort();
    }
#endif
    constraint->active_ = true;
    view->constraints_.push_back(constraint);
  }
}

// Without another anchor the second item is empty and its attribute is NotAnAttribute. An empty
// second item is how fittingSize recognises a limit against a constant.
std::shared_ptr<NSLayoutConstraint> NSLayoutAnchor::make(NSLayoutRelation relation,
                                                         const NSLayoutAnchor* other,
                                                         double constant) const {
  return std::make_shared<NSLayoutConstraint>(
      view_, attribute_, relation, other ? other->view_ : std::weak_ptr<NSView>(),
      other ? other->attribute_ : NSLayoutAttributeNotAnAttribute, constant);
}

std::shared_ptr<NSLayoutConstraint> NSLayoutAnchor::constraintEqualToAnchor(
    const NSLayoutAnchor& other, double constant) const {
  return make(NSLayoutRelationEqual, &other, constant);
}
std::shared_ptr<NSLayoutConstraint> NSLayoutAnchor::constraintLessThanOrEqualToAnchor(
    const NSLayoutAnchor& other, double constant) const {
  return make(NSLayoutRelationLessThanOrEqual, &other, constant);
}
std::shared_ptr<NSLayoutConstraint> NSLayoutAnchor::constraintGreaterThanOrEqualToAnchor(
    const NSLayoutAnchor& other, double constant) const {
  return make(NSLayoutRelationGreaterThanOrEqual, &other, constant);
}
std::shared_ptr<NSLayoutConstraint> NSLayoutAnchor::constraintEqualToConstant(
    double constant) const {
  return make(NSLayoutRelationEqual, nullptr, constant);
}
std::shared_ptr<NSLayoutConstraint> NSLayoutAnchor::constraintLessThanOrEqualToConstant(
    double constant) const {
  return make(NSLayoutRelationLessThanOrEqual, nullptr, constant);
}

// --- Views ---

NSRect NSView::frame() const {
  NSRequireMainThread("-[NSView frame]");
  return frame_;
}

void NSView::setFrame(NSRect frame) {
  NSRequireMainThread("-[NSView setFrame:]");
  frame_ = frame;
}

// The origin is zero whatever the frame's position, so drawing and subview placement work in the
// view's own coordinates.
NSRect NSView::bounds() const {
  return {{0, 0}, frame().size};
}

// Detaching first keeps a view under one parent at a time, and adding a present subview again
// moves it to the end, where it is drawn last. The by-value parameter keeps the view alive while
// the old parent drops its reference. The superview link comes from weak_from_this, so the parent
// must itself be owned by a shared_ptr.
void NSView::addSubview(std::shared_ptr<NSView> view) {
  NSRequireMainThread("-[NSView addSubview:]");
  if (!view || view.get() == this) return;
  view->removeFromSuperview();
  view->superview_ = weak_from_this();
  subviews_.push_back(std::move(view));
}

void NSView::removeFromSuperview() {
  NSRequireMainThread("-[NSView removeFromSuperview]");
  if (auto parent = superview_.lock()) {
    auto& list = parent->subviews_;
    list.erase(
        std::remove_if(list.begin(), list.end(), [this](const auto& v) { return v.get() == this; }),
        list.end());
  }
  superview_.reset();
}

const std::vector<std::shared_ptr<NSView>>& NSView::subviews() const {
  NSRequireMainThread("-[NSView subviews]");
  return subviews_;
}

// The layer is created once and kept when the flag is cleared, so its radius and mask settings
// survive.
void NSView::setWantsLayer(bool value) {
  NSRequireMainThread("-[NSView setWantsLayer:]");
  wantsLayer_ = value;
  if (value && !layer_) layer_ = std::make_shared<CALayer>();
}

void NSView::setTranslatesAutoresizingMaskIntoConstraints(bool value) {
  NSRequireMainThread("-[NSView setTranslatesAutoresizingMaskIntoConstraints:]");
  translatesMask_ = value;
}

std::vector<std::shared_ptr<NSLayoutConstraint>> NSView::constraints() const {
  return constraints_;
}

NSLayoutPriority NSView::contentCompressionResistancePriorityForOrientation(
    NSLayoutConstraintOrientation orientation) const {
  return orientation == NSLayoutConstraintOrientationHorizontal ? horizontalResistance_
                                                                : verticalResistance_;
}

void NSView::setContentCompressionResistancePriority(NSLayoutPriority priority,
                                                     NSLayoutConstraintOrientation orientation) {
  NSRequireMainThread("-[NSView setContentCompressionResistancePriority:forOrientation:]");
  (orientation == NSLayoutConstraintOrientationHorizontal ? horizontalResistance_
                                                          : verticalResistance_) = priority;
}

// Limits apply in activation order, so a later equality replaces an earlier maximum. With an
// intrinsic width of 300, a limit of at most 200 gives 200; with no intrinsic width and a frame
// 120 wide, the same limit leaves 120.
NSSize NSView::fittingSize() const {
  NSSize size = intrinsicContentSize();
  if (size.width < 0) size.width = frame_.size.width;
  if (size.height < 0) size.height = frame_.size.height;
  for (const auto& c : constraints_) {
    if (c->secondItem()) continue;
    double* dimension = c->firstAttribute() == NSLayoutAttributeWidth    ? &size.width
                        : c->firstAttribute() == NSLayoutAttributeHeight ? &size.height
                                                                         : nullptr;
    if (!dimension) continue;
    switch (c->relation()) {
      case NSLayoutRelationEqual:
        *dimension = c->constant();
        break;
      case NSLayoutRelationLessThanOrEqual:
        *dimension = std::min(*dimension, c->constant());
        break;
      case NSLayoutRelationGreaterThanOrEqual:
        *dimension = std::max(*dimension, c->constant());
        break;
    }
  }
  return size;
}

// With superview bounds 400 wide, a leading constant of 10 and a trailing constant of -10, content
// 500 wide gets x = 10 and width min(500, 390 - 10) = 380. If several constraints set the same
// edge, the last one wins.
NSRect NSView::frameFromConstraints(NSRect superBounds) const {
  NSSize size = fittingSize();
  NSRect frame = frame_;
  std::optional<double> leading, maxTrailing, centerY;
  bool directional = false;  // placed by leading and trailing edges, which follow the direction
  auto parent = superview_.lock();
  for (const auto& c : constraints_) {
    auto second = c->secondItem();
    // Constraints without a second item are size limits, which fittingSize has already applied.
    if (!second || second != parent) continue;
    auto edge = [&](NSLayoutAttribute a) -> std::optional<double> {
      switch (a) {
        case NSLayoutAttributeLeading:
        case NSLayoutAttributeLeft:
          return CGRectGetMinX(superBounds);
        case NSLayoutAttributeTrailing:
        case NSLayoutAttributeRight:
          return CGRectGetMaxX(superBounds);
        case NSLayoutAttributeCenterY:
          return CGRectGetMidY(superBounds);
        default:
          return std::nullopt;
      }
    };
    auto target = edge(c->secondAttribute());
    if (!target) continue;
    double value = *target + c->constant();
    NSLayoutAttribute a = c->firstAttribute();
    bool leadingEdge = a == NSLayoutAttributeLeading || a == NSLayoutAttributeLeft;
    bool trailingEdge = a == NSLayoutAttributeTrailing || a == NSLayoutAttributeRight;
    if (a == NSLayoutAttributeLeading || a == NSLayoutAttributeTrailing ||
        c->secondAttribute() == NSLayoutAttributeLeading ||
        c->secondAttribute() == NSLayoutAttributeTrailing) {
      directional = true;
    }
    if (leadingEdge && c->relation() == NSLayoutRelationEqual) leading = value;
    if (trailingEdge && c->relation() == NSLayoutRelationLessThanOrEqual) maxTrailing = value;
    if (a == NSLayoutAttributeCenterY && c->relation() == NSLayoutRelationEqual) centerY = value;
  }
  frame.size = size;
  if (leading) frame.origin.x = *leading;
  // The leading edge must be set before this, since the room left is measured from origin.x. A
  // trailing limit left of the origin gives width 0 rather than a negative one.
  if (maxTrailing) {
    frame.size.width = std::max(0.0, std::min(frame.size.width, *maxTrailing - frame.origin.x));
  }
  if (centerY) frame.origin.y = *centerY - frame.size.height / 2;
  // Mirroring comes last because it needs the final width: in bounds 0 to 400, a frame from 10 to
  // 110 moves to x = 400 - 110 = 290, keeping its gap of 10 on the right. Views pinned only by
  // left and right edges stay put.
  if (directional && userInterfaceLayoutDirection() == NSUserInterfaceLayoutDirectionRightToLeft) {
    frame.origin.x = CGRectGetMinX(superBounds) + CGRectGetMaxX(superBounds) - CGRectGetMaxX(frame);
  }
  return frame;
}

// Subviews that still translate their autoresizing mask keep the frame they were given.
void NSView::layout() {
  for (const auto& view : subviews_) {
    if (!view->translatesMask_) view->frame_ = view->frameFromConstraints(bounds());
  }
}

// The pass runs on every call, with no record of whether anything changed. It leaves this view's
// own frame alone and places only what is inside it.
void NSView::layoutSubtreeIfNeeded() {
  NSRequireMainThread("-[NSView layoutSubtreeIfNeeded]");
  layout();
  for (const auto& view : subviews_) view->layoutSubtreeIfNeeded();
}

void NSView::drawRect(NSRect) const {}

void NSView::displayRectIgnoringOpacity(NSRect rect,
                                        const std::shared_ptr<NSGraphicsContext>& context) const {
  if (!context) return;
  // The state is saved before the context is switched, so the restore at the end brings back the
  // caller's context. The cairo save is separate and undoes the clip.
  NSGraphicsContext::saveGraphicsState();
  NSGraphicsContext::setCurrentContext(context);
  cairo_t* cairo = cairoOf(*context);
  cairo_save(cairo);
  NSRect b = bounds();
  if (layer_ && layer_->masksToBounds()) {
    // Capping the radius at half of each side keeps the corner arcs from overlapping: a 100 by 40
    // view with radius 30 uses 20.
    double r = std::min({layer_->cornerRadius(), b.size.width / 2, b.size.height / 2});
    double x = b.origin.x, y = b.origin.y, w = b.size.width, h = b.size.height;
    // A new sub-path keeps cairo from joining the first arc to a leftover current point. The arcs
    // run from the top right corner through top left and bottom left to bottom right, and cairo
    // links them with straight edges.
    cairo_new_sub_path(cairo);
    cairo_arc(cairo, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cairo, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cairo, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_arc(cairo, x + w - r, y + r, r, 3 * M_PI / 2, 2 * M_PI);
    cairo_close_path(cairo);
    cairo_clip(cairo);
  }
  // Own content goes first, so subviews cover it and later subviews cover earlier ones. The clip
  // set above applies to them all.
  drawRect(rect);
  for (const auto& view : subviews_) {
    // Each subview's shift is undone before the next, since frame origins are relative to this
    // view and must not add up between siblings.
    cairo_save(cairo);
    cairo_translate(cairo, view->frame_.origin.x, view->frame_.origin.y);
    view->displayRectIgnoringOpacity(view->bounds(), context);
    cairo_restore(cairo);
  }
  cairo_restore(cairo);
  NSGraphicsContext::restoreGraphicsState();
}
