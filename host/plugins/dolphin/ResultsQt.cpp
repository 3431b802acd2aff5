#include "host/plugins/dolphin/ResultsQt.h"

#include <KConfigGroup>
#include <KSharedConfig>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QTextCodec>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>

#include "host/plugins/common/WindowResults.h"

namespace trovik_dolphin {

namespace {

QPointer<QWidget> noted;  // the window the last action came from

bool onWayland() {
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// --- The clipboard ---

// The copy's bytes under both names readers ask for, exactly. Qt's Wayland clipboard serves
// "text/plain" from text(), which QMimeData would decode with QString::fromUtf8 (that drops a
// leading byte order mark): asked for text, this decodes with the mark kept, so that the UTF-8
// Qt writes back is the bytes.
class ExactText : public QMimeData {
 public:
  explicit ExactText(QByteArray bytes) : bytes_(std::move(bytes)) {}

  QStringList formats() const override { return {utf8(), plain()}; }
  bool hasFormat(const QString& type) const override { return type == utf8() || type == plain(); }

 protected:
  QVariant retrieveData(const QString& type, QVariant::Type kind) const override {
    if (!hasFormat(type)) return {};
    if (kind != QVariant::String) return bytes_;
    QTextCodec* codec = QTextCodec::codecForMib(106);  // UTF-8
    if (!codec) return QString::fromUtf8(bytes_);
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return codec->toUnicode(bytes_.constData(), bytes_.size(), &state);
  }

 private:
  static QString utf8() { return QStringLiteral("text/plain;charset=utf-8"); }
  static QString plain() { return QStringLiteral("text/plain"); }
  QByteArray bytes_;
};

bool setting = false;   // within setMimeData, whose own change says nothing of the compositor
bool watching = false;  // what came of the newest offer is not known yet

// Qt says the clipboard changed when the compositor offers the selection back to Dolphin (its own
// offer: taken) and when it cancels Dolphin's offer (no longer Dolphin's: cancelled).
void watchClipboard(QClipboard* clipboard) {
  static bool connected = false;
  if (connected) return;
  connected = true;
  QObject::connect(clipboard, &QClipboard::changed, [clipboard](QClipboard::Mode mode) {
    if (mode != QClipboard::Clipboard || setting || !watching) return;
    watching = false;
    trovik_plugin::WindowResults* results = trovik_plugin::windowResults();
    if (!results) return;
    if (clipboard->ownsClipboard())
      results->copyTaken();
    else
      results->copyCancelled();
  });
}

// The same text on the primary selection, where the platform has one (Qt's Selection mode).
void putOnPrimary(std::shared_ptr<const std::string> text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard || !clipboard->supportsSelection() || text->size() >= std::size_t(INT32_MAX) - 64)
    return;
  clipboard->setMimeData(new ExactText(QByteArray(text->data(), static_cast<int>(text->size()))),
                         QClipboard::Selection);
}

bool putOnClipboard(std::shared_ptr<const std::string> text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // A QByteArray holds less than 2 GiB: a larger copy is refused whole rather than cut.
  if (!clipboard || text->size() >= std::size_t(INT32_MAX) - 64) {
    if (clipboard) qWarning("Trovik: the copy is too large for Qt's clipboard");
    return false;
  }
  watchClipboard(clipboard);
  watching = false;
  setting = true;
  // The clipboard owns the data from here, and frees it with the next copy.
  clipboard->setMimeData(new ExactText(QByteArray(text->data(), static_cast<int>(text->size()))),
                         QClipboard::Clipboard);
  setting = false;
  watching = true;
  return true;
}

// --- The panel ---

// The panel's window: a tooltip-type window on Dolphin's, which Qt maps as an xdg popup without a
// grab, placed relative to the window; no frame, no focus, no clicks; only the panel's pixels,
// at the opacity of the moment.
class PanelWindow : public QWidget {
 public:
  explicit PanelWindow(QWidget* parent)
      : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint |
                            Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
  }

  void setPixels(QPixmap pixels) {
    pixels_ = std::move(pixels);
    update();
  }
  void setAlpha(double alpha) {
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(alpha_);
    if (!pixels_.isNull()) painter.drawPixmap(0, 0, pixels_);
  }

 private:
  QPixmap pixels_;
  double alpha_ = 0;
};

std::map<std::uint64_t, QPointer<PanelWindow>>& panels() {
  static std::map<std::uint64_t, QPointer<PanelWindow>> all;
  return all;
}

// What assistive technology is told of each panel (it comes before the panel's window).
std::map<std::uint64_t, trovik_plugin::PanelText>& panelTexts() {
  static std::map<std::uint64_t, trovik_plugin::PanelText> all;
  return all;
}

// The panel's window to assistive technology: a notification (read as it shows) named by the
// title and described by the detail (the widget's accessible name and description).
QAccessibleInterface* panelAccessible(const QString&, QObject* object) {
  if (auto* panel = dynamic_cast<PanelWindow*>(object)) {
    auto found = std::find_if(panelTexts().begin(), panelTexts().end(), [&](const auto& entry) {
      auto window = panels().find(entry.first);
      return window != panels().end() && window->second == panel;
    });
    bool notification =
        found == panelTexts().end() || found->second.role == trovik_protocol::kRoleNotification;
    return new QAccessibleWidget(panel,
                                 notification ? QAccessible::Notification : QAccessible::Window);
  }
  return nullptr;
}

void describePanel(std::uint64_t id) {
  auto window = panels().find(id);
  auto text = panelTexts().find(id);
  if (window == panels().end() || !window->second || text == panelTexts().end()) return;
  window->second->setAccessibleName(QString::fromStdString(text->second.name));
  window->second->setAccessibleDescription(QString::fromStdString(text->second.description));
}

bool setPanelText(std::uint64_t id, const trovik_plugin::PanelText& text) {
  static bool installed = false;
  if (!installed) {
    installed = true;
    QAccessible::installFactory(panelAccessible);
  }
  panelTexts()[id] = text;
  describePanel(id);
  // Qt's bridge is on only while assistive technology listens on the accessibility bus.
  return QAccessible::isActive();
}

int rounded(double value) {
  return static_cast<int>(std::lround(std::clamp(value, -1e6, 1e6)));
}

void showPanel(std::uint64_t id, GBytes* png, double x, double y, double width, double height,
               double scale, double alpha) {
  QWidget* window = noted.data();
  if (!window || !window->isVisible()) return;
  QPointer<PanelWindow>& slot = panels()[id];
  if (slot && slot->parentWidget() != window) delete slot.data();
  if (!slot) slot = new PanelWindow(window);
  PanelWindow* panel = slot.data();

  gsize size = 0;
  const auto* data = static_cast<const uchar*>(g_bytes_get_data(png, &size));
  QPixmap pixels;
  if (!data || size > gsize(INT32_MAX) || !pixels.loadFromData(data, uint(size), "PNG")) {
    qWarning("Trovik: the panel's pixels cannot be read");
  }
  pixels.setDevicePixelRatio(scale > 0 ? scale : 1);  // drawn in points
  panel->setPixels(std::move(pixels));
  panel->setAlpha(alpha);

  // The frame is in the window's points; Qt places the popup relative to the window from where it
  // is on Qt's plane.
  const QRect frame(window->mapToGlobal(QPoint(rounded(x), rounded(y))),
                    QSize(std::max(1, rounded(width)), std::max(1, rounded(height))));
  if (panel->isVisible() && panel->geometry() != frame) {
    panel->hide();  // a popup is placed as it is mapped: mapped again where it goes now
  }
  panel->setGeometry(frame);
  describePanel(id);
  if (!panel->isVisible()) {
    panel->show();
    // Announced as it shows, in its words.
    if (panelTexts().count(id)) {
      QAccessibleEvent shown(panel, QAccessible::Alert);
      QAccessible::updateAccessibility(&shown);
    }
  }
}

void setPanelAlpha(std::uint64_t id, double alpha) {
  auto found = panels().find(id);
  if (found == panels().end() || !found->second) return;
  found->second->setAlpha(alpha);
}

void closePanel(std::uint64_t id) {
  auto found = panels().find(id);
  if (found == panels().end()) {
    panelTexts().erase(id);
    return;
  }
  delete found->second.data();
  panels().erase(found);
  panelTexts().erase(id);
}

// --- The keyboard ---

// Whether the noted window itself has the keyboard (not a menu's popup over it).
bool hasKeyboard() {
  QWindow* handle = noted ? noted->windowHandle() : nullptr;
  return handle && QGuiApplication::focusWindow() == handle;
}

void subscribe() {
  static bool watched = false;
  if (!watched) {
    watched = true;
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, [](QWindow* focus) {
      trovik_plugin::WindowResults* results = trovik_plugin::windowResults();
      if (results && focus && noted && focus == noted->windowHandle()) results->keyboardEntered();
    });
  }
  trovik_plugin::subscribeWindowResults({putOnClipboard,
                                         showPanel,
                                         setPanelAlpha,
                                         closePanel,
                                         hasKeyboard,
                                         {},
                                         putOnPrimary,
                                         setPanelText,
                                         {}});
}

// How KDE's desktop looks to Dolphin. Where a colour scheme is chosen (kdeglobals names one, or
// holds its colours), dark when its window colour is (the palette Qt has from it) and high
// contrast when its name says so; with none chosen the panel keeps its own dark look, as on GTK's
// desktops. Motion is reduced when KDE's animation speed is "instant" (AnimationDurationFactor 0).
// The text's size stays Qt's own.
trovik_plugin::Appearance kdeAppearance() {
  trovik_plugin::Appearance appearance;
  KSharedConfigPtr globals = KSharedConfig::openConfig(QStringLiteral("kdeglobals"));
  const QString scheme = KConfigGroup(globals, "General").readEntry("ColorScheme", QString());
  if (!scheme.isEmpty() || globals->hasGroup("Colors:Window")) {
    appearance.dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
  }
  appearance.highContrast = scheme.contains(QLatin1String("HighContrast"), Qt::CaseInsensitive);
  appearance.reduceMotion =
      KConfigGroup(globals, "KDE").readEntry("AnimationDurationFactor", 1.0) <= 0.0;
  return appearance;
}

// The window an action's results belong to: the menu's widget's window, never a popup (the menu
// is gone by then); else Dolphin's active window.
QWidget* windowOf(QWidget* widget) {
  QWidget* window = widget ? widget->window() : nullptr;
  while (window && window->windowType() == Qt::Popup && window->parentWidget())
    window = window->parentWidget()->window();
  if (!window || window->windowType() == Qt::Popup) window = QApplication::activeWindow();
  return window;
}

}  // namespace

void prepareAction(trovik_plugin::Context& context, QWidget* widget) noexcept {
  try {
    if (!onWayland()) return;
    QWidget* window = windowOf(widget);
    if (!window || !window->windowHandle()) return;
    noted = window;
    subscribe();
    context.display = "wayland";
    context.results = "caller";
    // The window's own points: its content, without the decorations Qt draws around it.
    context.window = trovik_plugin::Rect{0, 0, double(window->width()), double(window->height())};
    context.monitor.reset();
    context.workarea.reset();
    const QPoint pointer = window->mapFromGlobal(QCursor::pos());
    context.pointer = std::pair{double(pointer.x()), double(pointer.y())};
    context.scale = window->devicePixelRatioF();
    context.appearance = kdeAppearance();
  } catch (...) {
    qWarning("Trovik: the action's results could not be asked for");
  }
}

}  // namespace trovik_dolphin
