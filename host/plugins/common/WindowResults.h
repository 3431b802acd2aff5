// An action's results applied through the file manager's own window (Wayland: only that window
// may set the clipboard or place a window there): the one subscription of the process to the
// service's results signals, handed to the toolkit's side (ResultsWindow) that each toolkit's
// folder implements (gtk3/, gtk4/, the Dolphin plugin's Qt). GLib and GIO only.
//
// A Wayland compositor lets only the client with the keyboard set the selection, and may refuse
// (cancel) one set in the moment between a context menu's going and the keyboard's return to the
// window. So a copy is offered once the window has the keyboard, offered again (a bounded number
// of times) when the compositor cancels it, and given up after a bounded wait; and the panel that
// confirms it shows only once the compositor has taken it. A copy given up gets no panel but a
// message to the user.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/plugins/common/ResultsSubscription.h"
#include "host/protocol/Names.h"

namespace trovik_plugin {

// What assistive technology is told of a panel, in the panel's words: its role ("notification":
// announced as it shows; or "window"), its name (the title) and its description (the detail).
struct PanelText {
  std::string role, name, description;
};

// What a toolkit does with the results, on the thread that subscribed (the file manager's main
// thread). What these throw is caught and logged.
struct ResultsWindow {
  // Offers the text (the bytes as the service sent them) as the clipboard's, from the window:
  // false when the toolkit could not. The toolkit tells WindowResults what came of an offer made:
  // copyTaken() or copyCancelled().
  std::function<bool(std::shared_ptr<const std::string> text)> setClipboard;
  // Shows (or replaces) panel `panel`: PNG pixels at `scale`, frame in the window's points (y
  // down), opacity `alpha`.
  std::function<void(std::uint64_t panel, GBytes* png, double x, double y, double width,
                     double height, double scale, double alpha)>
      showPanel;
  std::function<void(std::uint64_t panel, double alpha)> setPanelAlpha;
  std::function<void(std::uint64_t panel)> closePanel;
  // Whether the window has the keyboard now; the toolkit calls keyboardEntered() when it gets it
  // back.
  std::function<bool()> hasKeyboard;
  // Tells the user that a copy could not be made (default: logged, and a desktop notification).
  std::function<void(const std::string& message)> copyFailed;
  // Offers the text as the primary selection's too (the user's option; where the compositor has
  // the primary-selection protocol): once, with no wait for the keyboard and no confirmation.
  std::function<void(std::shared_ptr<const std::string> text)> setPrimary;
  // Gives panel `panel`'s window (made by showPanel, which comes after) its role, name and
  // description, for assistive technology: true when the toolkit tells assistive technology
  // (its accessibility bridge is on and an accessibility bus is there). Where it does not (or
  // this is unset), the words go out as a desktop notification instead (`notify`).
  std::function<bool(std::uint64_t panel, const PanelText& text)> setPanelText;
  // Shows a desktop notification (default: notifyDesktop with an information icon).
  std::function<void(const std::string& summary, const std::string& body)> notify;
};

struct CopyBounds {
  int waitMs = 3000;       // from the copy's arrival to its being taken, at most
  int attempts = 4;        // offers of one copy, at most
  int retryDelayMs = 150;  // before offering again while the window says it has the keyboard
};

class WindowResults {
 public:
  explicit WindowResults(ResultsWindow window, CopyBounds bounds = {});
  ~WindowResults();
  WindowResults(const WindowResults&) = delete;
  WindowResults& operator=(const WindowResults&) = delete;

  // What the service sends (the subscription's callbacks).
  ResultCallbacks callbacks();
  void clipboardText(std::shared_ptr<const std::string> text);
  void panelShow(std::uint64_t panel, GBytes* png, double x, double y, double width, double height,
                 double scale, double alpha);
  void panelAlpha(std::uint64_t panel, double alpha);
  void panelClose(std::uint64_t panel);
  void panelText(std::uint64_t panel, PanelText text);

  // What the toolkit sees.
  void keyboardEntered();
  void copyTaken();      // the compositor holds the window's offer as the selection
  void copyCancelled();  // the compositor cancelled the window's offer

  // Whether a copy waits for the compositor (its panel held back).
  bool copyPending() const { return state_ != State::kIdle; }

  // The message a copy given up shows.
  static const char* failureMessage();

 private:
  enum class State { kIdle, kWaitingForKeyboard, kOffered };
  void offerWhenPossible();
  void offer();
  void giveUp();
  void confirmed();
  void finish();
  void later(guint* source, int ms, GSourceFunc function);
  void stop(guint* source);
  void announce(std::uint64_t panel, const PanelText& text);
  template <class F>
  void guardedCall(const char* what, F&& f) noexcept;

  ResultsWindow window_;
  CopyBounds bounds_;
  GMainContext* context_;
  State state_ = State::kIdle;
  std::shared_ptr<const std::string> text_;
  int attempts_ = 0;
  guint deadline_ = 0, retry_ = 0;
  std::vector<std::function<void()>> held_;  // panel operations, in order, until confirmed
  std::vector<std::uint64_t> heldPanels_;    // the panels shown among them
  std::set<std::uint64_t> suppressed_;       // panels of copies given up
  std::set<std::uint64_t> notified_;         // panels told as a desktop notification
};

// Subscribes the process (once: later calls change nothing) to the results addressed to it on the
// session bus, for `window`. Null without a session bus (logged).
WindowResults* subscribeWindowResults(ResultsWindow window);

// The process's subscription, or null before subscribeWindowResults.
WindowResults* windowResults();

// Whether an accessibility bus runs for this session (AT_SPI_BUS_ADDRESS, or at-spi2-core's
// org.a11y.Bus owned on the session bus, followed without blocking once subscribeWindowResults
// has run): where none does, no toolkit tells assistive technology anything.
bool accessibilityBusRuns();

// Shows `body` as a desktop notification (org.freedesktop.Notifications), without waiting; where
// no notification service answers, nothing more happens.
void notifyDesktop(const std::string& summary, const std::string& body,
                   const char* icon = "dialog-warning");

}  // namespace trovik_plugin
