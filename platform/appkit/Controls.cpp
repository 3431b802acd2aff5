#include "platform/appkit/Controls.h"

#include <pango/pangocairo.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/appkit/CairoBridge.h"
#include "platform/appkit/MainThreadChecker.h"
#include "platform/appkit/NSAppearance.h"

namespace {

// Labels leave two points of padding on each side of their text.
constexpr double kLabelPadding = 2.0;

// Measuring and drawing use the same unhinted metrics, so text fits where it was measured to.
void useUnhintedMetrics(PangoContext* context) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
}

PangoContext* measuringContext() {
  thread_local PangoContext* context = [] {
    PangoContext* made = pango_font_map_create_context(pango_cairo_font_map_get_default());
    useUnhintedMetrics(made);
    return made;
  }();
  return context;
}

struct LayoutDeleter {
  void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using Layout = std::unique_ptr<PangoLayout, LayoutDeleter>;

// A label shows one line of at most a few hundred points, and no glyph is narrower than a tenth of
// a point, so no label shows more than this many bytes of its text.
constexpr std::size_t kShownBytes = 8192;

bool isContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// What of a label's text is laid out: all of it when short; otherwise the part that a line can
// show, for the way the line is shortened (the end for head truncation, both ends for middle
// truncation, the start otherwise), cut between characters. A text of forty megabytes costs no
// more to measure and draw than one of a few kilobytes, and looks the same: it is far wider than
// any label.
std::string shownText(std::string_view text, NSLineBreakMode mode) {
  if (text.size() <= kShownBytes) return std::string(text);
  auto head = [&](std::size_t n) {
    while (n > 0 && isContinuationByte(text[n])) --n;
    return text.substr(0, n);
  };
  auto tail = [&](std::size_t n) {
    std::size_t start = text.size() - n;
    while (start < text.size() && isContinuationByte(text[start])) ++start;
    return text.substr(start);
  };
  switch (mode) {
    case NSLineBreakByTruncatingHead:
      return std::string(tail(kShownBytes));
    case NSLineBreakByTruncatingMiddle:
      return std::string(head(kShownBytes / 2)).append(tail(kShownBytes / 2));
    default:
      return std::string(head(kShownBytes));
  }
}

// A paragraph's direction is that of its first strong character outside isolates (U+2066 to
// U+2068 open one, U+2069 closes it): "\u2068/tmp/a\u2069 \u05D5\u05E2\u05D5\u05D3" is a Hebrew
// line that begins with an isolated path. Pango takes the first strong character even inside an
// isolate, so the line gets a leading mark of its direction (LRM or RLM, which take no width).
std::string withDirectionMark(std::string text) {
  int depth = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) continue;
    if (c >= 0x2066 && c <= 0x2068) {
      ++depth;
    } else if (c == 0x2069) {
      if (depth > 0) --depth;
    } else if (depth == 0) {
      UCharDirection direction = u_charDirection(c);
      if (direction == U_LEFT_TO_RIGHT) return "\u200E" + text;
      if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC) {
        return "\u200F" + text;
      }
    }
  }
  return text;
}

Layout makeLayout(PangoContext* context, std::string_view text, const NSFont& font) {
  Layout layout(pango_layout_new(context));
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, "Inter, Sans");
  pango_font_description_set_weight(description, static_cast<PangoWeight>(font.pangoWeight()));
  pango_font_description_set_absolute_size(description, font.pointSize() * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), description);
  pango_font_description_free(description);
  pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
  // Pango wants valid UTF-8; anything else is shown with replacement characters.
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  pango_layout_set_text(layout.get(), withDirectionMark(valid).c_str(), -1);
  g_free(valid);
  return layout;
}

NSSize logicalSize(PangoLayout* layout) {
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  return {std::ceil(logical.width / double(PANGO_SCALE)),
          std::ceil(logical.height / double(PANGO_SCALE))};
}

PangoEllipsizeMode ellipsizeMode(NSLineBreakMode mode) {
  switch (mode) {
    case NSLineBreakByTruncatingHead:
      return PANGO_ELLIPSIZE_START;
    case NSLineBreakByTruncatingTail:
      return PANGO_ELLIPSIZE_END;
    case NSLineBreakByTruncatingMiddle:
      return PANGO_ELLIPSIZE_MIDDLE;
    default:
      return PANGO_ELLIPSIZE_NONE;
  }
}

void setSource(cairo_t* cairo, const NSColor& color) {
  cairo_set_source_rgba(cairo, color.redComponent(), color.greenComponent(), color.blueComponent(),
                        color.alphaComponent());
}

}  // namespace

// --- NSVisualEffectView ---

void NSVisualEffectView::drawRect(NSRect) const {
  auto appearance = NSAppearance::currentDrawingAppearance();
  if (!appearance->isHighContrast()) {
    // The HUD material, slightly translucent: a dark grey in the dark appearance, a light one in
    // the light.
    (appearance->isDark() ? NSColor::colorWithRed(0.11, 0.11, 0.12, 0.86)
                          : NSColor::colorWithRed(0.95, 0.95, 0.96, 0.9))
        ->set();
    NSRectFillUsingOperation(bounds(), NSCompositingOperationSourceOver);
    return;
  }
  // Increased contrast: no translucency, and an edge in the text's colour that sets the material
  // off from whatever lies below.
  (appearance->isDark() ? NSColor::blackColor() : NSColor::whiteColor())->set();
  NSRectFillUsingOperation(bounds(), NSCompositingOperationSourceOver);
  auto context = NSGraphicsContext::currentContext();
  if (!context) return;
  cairo_t* cairo = cairoOf(*context);
  NSRect b = bounds();
  double r = layer() ? std::min({layer()->cornerRadius(), b.size.width / 2, b.size.height / 2}) : 0;
  double x = b.origin.x, y = b.origin.y, w = b.size.width, h = b.size.height;
  cairo_new_sub_path(cairo);
  cairo_arc(cairo, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cairo, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cairo, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_arc(cairo, x + w - r, y + r, r, 3 * M_PI / 2, 2 * M_PI);
  cairo_close_path(cairo);
  NSColor::labelColor()->set();
  cairo_set_line_width(cairo, 3);  // half of it inside the material's rounded clip
  cairo_stroke(cairo);
}

// --- NSImageView ---

NSSize NSImageView::intrinsicContentSize() const {
  return image_ ? image_->size() : NSSize{0, 0};
}

void NSImageView::drawRect(NSRect) const {
  auto context = NSGraphicsContext::currentContext();
  if (!image_ || !context) return;
  cairo_t* cairo = cairoOf(*context);
  NSRect bounds = this->bounds();
  NSSize size = image_->size();
  NSRect rect{{CGRectGetMidX(bounds) - size.width / 2, CGRectGetMidY(bounds) - size.height / 2},
              size};
  if (image_->isTemplate() && tint_) {
    cairo_push_group(cairo);
    image_->drawInRect(rect);
    cairo_pattern_t* shape = cairo_pop_group(cairo);
    setSource(cairo, *tint_);
    cairo_mask(cairo, shape);
    cairo_pattern_destroy(shape);
  } else {
    image_->drawInRect(rect);
  }
}

// --- NSTextField ---

std::shared_ptr<NSTextField> NSTextField::labelWithString(std::string text) {
  NSRequireMainThread("+[NSTextField labelWithString:]");
  auto label = std::make_shared<NSTextField>();
  label->text_ = std::move(text);
  return label;
}

NSSize NSTextField::intrinsicContentSize() const {
  if (!measured_) {
    Layout layout = makeLayout(measuringContext(), shownText(text_, lineBreakMode_), *font_);
    NSSize size = logicalSize(layout.get());
    measured_ = NSSize{size.width + 2 * kLabelPadding, size.height};
  }
  return *measured_;
}

bool NSTextField::isTruncated() const {
  return intrinsicContentSize().width > frame().size.width + 0.5;
}

void NSTextField::drawRect(NSRect) const {
  auto current = NSGraphicsContext::currentContext();
  if (!current) return;
  cairo_t* cairo = cairoOf(*current);
  NSRect bounds = this->bounds();
  double width = bounds.size.width - 2 * kLabelPadding;
  if (width <= 0) return;
  cairo_save(cairo);
  cairo_rectangle(cairo, bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
  cairo_clip(cairo);
  // Text is laid out with its y axis down, from the label's top edge.
  cairo_translate(cairo, bounds.origin.x + kLabelPadding, CGRectGetMaxY(bounds));
  cairo_scale(cairo, 1, -1);
  PangoContext* context = pango_cairo_create_context(cairo);
  useUnhintedMetrics(context);
  Layout layout = makeLayout(context, shownText(text_, lineBreakMode_), *font_);
  g_object_unref(context);  // the layout holds its own reference
  // A label is one line: only the truncating modes give Pango a width (to shorten the line
  // within); clipping gives it none, so the text is never wrapped, only cut at the label's edge.
  if (lineBreakMode_ >= NSLineBreakByTruncatingHead) {
    pango_layout_set_width(layout.get(), static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_ellipsize(layout.get(), ellipsizeMode(lineBreakMode_));
  }
  setSource(cairo, *color_);
  pango_cairo_show_layout(cairo, layout.get());
  cairo_restore(cairo);
}

// --- NSStackView ---

std::shared_ptr<NSStackView> NSStackView::stackViewWithViews(
    const std::vector<std::shared_ptr<NSView>>& views) {
  NSRequireMainThread("+[NSStackView stackViewWithViews:]");
  auto stack = std::make_shared<NSStackView>();
  for (const auto& view : views) stack->addArrangedSubview(view);
  return stack;
}

void NSStackView::addArrangedSubview(std::shared_ptr<NSView> view) {
  NSRequireMainThread("-[NSStackView addArrangedSubview:]");
  if (!view) return;
  addSubview(view);
  arranged_.push_back(std::move(view));
}

NSSize NSStackView::intrinsicContentSize() const {
  NSSize total{0, 0};
  bool horizontal = orientation_ == NSUserInterfaceLayoutOrientationHorizontal;
  for (std::size_t i = 0; i < arranged_.size(); ++i) {
    NSSize size = arranged_[i]->fittingSize();
    double gap = i > 0 ? spacing_ : 0;
    if (horizontal) {
      total.width += size.width + gap;
      total.height = std::max(total.height, size.height);
    } else {
      total.width = std::max(total.width, size.width);
      total.height += size.height + gap;
    }
  }
  return total;
}

void NSStackView::layout() {
  NSView::layout();
  NSRect b = bounds();
  std::vector<NSSize> sizes;
  for (const auto& view : arranged_) sizes.push_back(view->fittingSize());
  const bool rightToLeft =
      userInterfaceLayoutDirection() == NSUserInterfaceLayoutDirectionRightToLeft;
  if (orientation_ == NSUserInterfaceLayoutOrientationHorizontal) {
    double total = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) total += sizes[i].width + (i ? spacing_ : 0);
    double shortfall = total - b.size.width;
    if (shortfall > 0) {
      // Least resistant first; among equals, the later view gives way first.
      std::vector<std::size_t> order(sizes.size());
      std::iota(order.begin(), order.end(), 0);
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t c) {
        auto ra = arranged_[a]->contentCompressionResistancePriorityForOrientation(
            NSLayoutConstraintOrientationHorizontal);
        auto rc = arranged_[c]->contentCompressionResistancePriorityForOrientation(
            NSLayoutConstraintOrientationHorizontal);
        return ra != rc ? ra < rc : a > c;
      });
      for (std::size_t i : order) {
        double give = std::min(shortfall, sizes[i].width);
        sizes[i].width -= give;
        shortfall -= give;
        if (shortfall <= 0) break;
      }
    }
    // The first arranged view at the leading edge: the left one left to right, the right one
    // right to left.
    double x = 0;
    for (std::size_t i = 0; i < arranged_.size(); ++i) {
      double y = alignment_ == NSLayoutAttributeTop      ? b.size.height - sizes[i].height
                 : alignment_ == NSLayoutAttributeBottom ? 0
                                                         : (b.size.height - sizes[i].height) / 2;
      double left = rightToLeft ? b.size.width - x - sizes[i].width : x;
      arranged_[i]->setFrame({{left, y}, sizes[i]});
      x += sizes[i].width + spacing_;
    }
  } else {
    double top = b.size.height;
    for (std::size_t i = 0; i < arranged_.size(); ++i) {
      NSSize size{std::min(sizes[i].width, b.size.width), sizes[i].height};
      double free = b.size.width - size.width;
      bool atRight = alignment_ == NSLayoutAttributeRight ||
                     (alignment_ == NSLayoutAttributeTrailing && !rightToLeft) ||
                     (alignment_ == NSLayoutAttributeLeading && rightToLeft);
      double x = alignment_ == NSLayoutAttributeCenterX ? free / 2 : atRight ? free : 0;
      arranged_[i]->setFrame({{x, top - size.height}, size});
      top -= size.height + spacing_;
    }
  }
}
