// Views, their layers, and Auto Layout anchors and constraints.
//
// The layout pass solves the kinds of constraint a view hung inside its superview needs: its
// leading edge equal to the superview's plus a constant, its trailing edge at most the
// superview's plus a constant, its vertical centre equal to the superview's, and its width at most
// a constant. Leading and trailing follow the view's layout direction: right to left, a view
// whose horizontal edges are pinned by them is placed as the mirror image of its left-to-right
// place. Everything else gets its size from its content (intrinsic size, or what a stack view
// gives it). Other kinds of constraint are kept but do not take part.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/Geometry.h"
#include "platform/appkit/NSApplication.h"
#include "platform/foundation/NSObject.h"

class NSGraphicsContext;
class NSView;

// Roles assistive technology knows views by.
using NSAccessibilityRole = std::string;
inline const NSAccessibilityRole NSAccessibilityGroupRole = "AXGroup";
inline const NSAccessibilityRole NSAccessibilityStaticTextRole = "AXStaticText";
inline const NSAccessibilityRole NSAccessibilityImageRole = "AXImage";

class CALayer : public NSObject {
 public:
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius) { cornerRadius_ = radius; }
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool value) { masksToBounds_ = value; }

 private:
  double cornerRadius_ = 0;
  bool masksToBounds_ = false;
};

enum NSLayoutAttribute : long {
  NSLayoutAttributeNotAnAttribute = 0,
  NSLayoutAttributeLeft = 1,
  NSLayoutAttributeRight = 2,
  NSLayoutAttributeTop = 3,
  NSLayoutAttributeBottom = 4,
  NSLayoutAttributeLeading = 5,
  NSLayoutAttributeTrailing = 6,
  NSLayoutAttributeWidth = 7,
  NSLayoutAttributeHeight = 8,
  NSLayoutAttributeCenterX = 9,
  NSLayoutAttributeCenterY = 10,
};

enum NSLayoutRelation : long {
  NSLayoutRelationLessThanOrEqual = -1,
  NSLayoutRelationEqual = 0,
  NSLayoutRelationGreaterThanOrEqual = 1,
};

enum NSLayoutConstraintOrientation : long {
  NSLayoutConstraintOrientationHorizontal = 0,
  NSLayoutConstraintOrientationVertical = 1,
};

using NSLayoutPriority = float;
inline constexpr NSLayoutPriority NSLayoutPriorityRequired = 1000;
inline constexpr NSLayoutPriority NSLayoutPriorityDefaultHigh = 750;
inline constexpr NSLayoutPriority NSLayoutPriorityDefaultLow = 250;

class NSLayoutConstraint : public NSObject {
 public:
  NSLayoutConstraint(std::weak_ptr<NSView> first, NSLayoutAttribute firstAttribute,
                     NSLayoutRelation relation, std::weak_ptr<NSView> second,
                     NSLayoutAttribute secondAttribute, double constant)
      : first_(std::move(first)),
        firstAttribute_(firstAttribute),
        relation_(relation),
        second_(std::move(second)),
        secondAttribute_(secondAttribute),
        constant_(constant) {}

  // Activates every constraint of the list at once.
  static void activateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& list);

  std::shared_ptr<NSView> firstItem() const { return first_.lock(); }
  std::shared_ptr<NSView> secondItem() const { return second_.lock(); }
  NSLayoutAttribute firstAttribute() const { return firstAttribute_; }
  NSLayoutAttribute secondAttribute() const { return secondAttribute_; }
  NSLayoutRelation relation() const { return relation_; }
  double constant() const { return constant_; }
  bool isActive() const { return active_; }

 private:
  std::weak_ptr<NSView> first_;
  NSLayoutAttribute firstAttribute_;
  NSLayoutRelation relation_;
  std::weak_ptr<NSView> second_;
  NSLayoutAttribute secondAttribute_;
  double constant_;
  bool active_ = false;
};

// An edge, centre or dimension of a view, from which constraints are made.
class NSLayoutAnchor {
 public:
  NSLayoutAnchor(std::weak_ptr<NSView> view, NSLayoutAttribute attribute)
      : view_(std::move(view)), attribute_(attribute) {}
  std::shared_ptr<NSLayoutConstraint> constraintEqualToAnchor(const NSLayoutAnchor& other,
                                                              double constant = 0) const;
  std::shared_ptr<NSLayoutConstraint> constraintLessThanOrEqualToAnchor(const NSLayoutAnchor& other,
                                                                        double constant = 0) const;
  std::shared_ptr<NSLayoutConstraint> constraintGreaterThanOrEqualToAnchor(
      const NSLayoutAnchor& other, double constant = 0) const;
  // Dimensions only: the dimension compared with a constant.
  std::shared_ptr<NSLayoutConstraint> constraintEqualToConstant(double constant) const;
  std::shared_ptr<NSLayoutConstraint> constraintLessThanOrEqualToConstant(double constant) const;

 private:
  std::shared_ptr<NSLayoutConstraint> make(NSLayoutRelation relation, const NSLayoutAnchor* other,
                                           double constant) const;
  std::weak_ptr<NSView> view_;
  NSLayoutAttribute attribute_;
};
using NSLayoutXAxisAnchor = NSLayoutAnchor;
using NSLayoutYAxisAnchor = NSLayoutAnchor;
using NSLayoutDimension = NSLayoutAnchor;

// A rectangle of a window's content. Frames are in the superview's coordinates, y up.
class NSView : public NSObject, public std::enable_shared_from_this<NSView> {
 public:
  NSView() = default;
  explicit NSView(NSRect frame) : frame_(frame) {}

  NSRect frame() const;
  void setFrame(NSRect frame);
  NSRect bounds() const;

  void addSubview(std::shared_ptr<NSView> view);
  void removeFromSuperview();
  const std::vector<std::shared_ptr<NSView>>& subviews() const;
  std::shared_ptr<NSView> superview() const { return superview_.lock(); }

  bool wantsLayer() const { return wantsLayer_; }
  // Layer backing: asking for it gives the view a layer.
  void setWantsLayer(bool value);
  std::shared_ptr<CALayer> layer() const { return layer_; }

  // The direction the view lays out in: leading is the left edge left to right and the right
  // edge right to left. The application's when the view was made, unless set: a panel keeps its
  // layout whatever the language later.
  NSUserInterfaceLayoutDirection userInterfaceLayoutDirection() const { return direction_; }
  void setUserInterfaceLayoutDirection(NSUserInterfaceLayoutDirection direction) {
    direction_ = direction;
  }

  bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool value);

  NSLayoutXAxisAnchor leadingAnchor() { return anchor(NSLayoutAttributeLeading); }
  NSLayoutXAxisAnchor trailingAnchor() { return anchor(NSLayoutAttributeTrailing); }
  NSLayoutYAxisAnchor centerYAnchor() { return anchor(NSLayoutAttributeCenterY); }
  NSLayoutYAxisAnchor topAnchor() { return anchor(NSLayoutAttributeTop); }
  NSLayoutYAxisAnchor bottomAnchor() { return anchor(NSLayoutAttributeBottom); }
  NSLayoutDimension widthAnchor() { return anchor(NSLayoutAttributeWidth); }
  NSLayoutDimension heightAnchor() { return anchor(NSLayoutAttributeHeight); }
  // The active constraints whose first item is this view.
  std::vector<std::shared_ptr<NSLayoutConstraint>> constraints() const;

  NSLayoutPriority contentCompressionResistancePriorityForOrientation(
      NSLayoutConstraintOrientation orientation) const;
  void setContentCompressionResistancePriority(NSLayoutPriority priority,
                                               NSLayoutConstraintOrientation orientation);

  // The size the content wants; a negative dimension means none.
  virtual NSSize intrinsicContentSize() const { return {-1, -1}; }
  // The size the view takes in a layout: its content's size (or its frame's where it has none),
  // within its own width and height limits.
  virtual NSSize fittingSize() const;

  // What assistive technology reads of the view: its role, its label (set by its owner), and its
  // value (a text's words).
  virtual NSAccessibilityRole accessibilityRole() const { return NSAccessibilityGroupRole; }
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
  virtual std::string accessibilityValue() const { return {}; }

  // Runs the layout pass over this view and everything inside it.
  void layoutSubtreeIfNeeded();

  // Draws the view and its subviews into the context, whose origin is this view's frame origin,
  // whatever the views' opacity; the context is the current one meanwhile.
  void displayRectIgnoringOpacity(NSRect rect,
                                  const std::shared_ptr<NSGraphicsContext>& context) const;

 protected:
  // Places the subviews within this view's bounds. The default honours constraints; stack views
  // arrange their arranged subviews.
  virtual void layout();
  // Draws the view's own content into the current graphics context, in its bounds' coordinates.
  virtual void drawRect(NSRect dirtyRect) const;

  // Where the view wants to be inside a superview of the given bounds, from its constraints.
  NSRect frameFromConstraints(NSRect superBounds) const;

 private:
  friend class NSLayoutConstraint;
  NSLayoutAnchor anchor(NSLayoutAttribute attribute) { return {weak_from_this(), attribute}; }

  NSRect frame_;
  std::vector<std::shared_ptr<NSView>> subviews_;
  std::weak_ptr<NSView> superview_;
  bool wantsLayer_ = false;
  std::shared_ptr<CALayer> layer_;
  bool translatesMask_ = true;
  NSUserInterfaceLayoutDirection direction_ =
      NSApplication::sharedApplication().userInterfaceLayoutDirection();
  std::vector<std::shared_ptr<NSLayoutConstraint>> constraints_;
  NSLayoutPriority horizontalResistance_ = NSLayoutPriorityDefaultHigh;
  NSLayoutPriority verticalResistance_ = NSLayoutPriorityDefaultHigh;
  std::string accessibilityLabel_;
};
