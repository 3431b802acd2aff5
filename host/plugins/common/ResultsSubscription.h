// What the extension service sends back to this process when it applies an action's results
// itself ("results": "caller", on Wayland): the copy's text and the panel's window operations,
// and, whoever applies the results, an action that failed;
// handed to the plugin on the main context of the thread that subscribed. Only signals that come
// from the service's current owner of its bus name and are addressed to this connection count.
// GLib and GIO only.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace trovik_plugin {

struct ResultCallbacks {
  // Put these bytes on the clipboard as text, now.
  std::function<void(std::uint64_t action, const std::string& text)> clipboardText;
  // The same, taking a share of the text instead (used in place of clipboardText when set): a
  // plugin that keeps the text for the clipboard need not copy megabytes on its main thread.
  std::function<void(std::uint64_t action, std::shared_ptr<const std::string> text)>
      clipboardShared;
  // Put the same text on the primary selection too (the user's option), now.
  std::function<void(std::uint64_t action, std::shared_ptr<const std::string> text)> primaryShared;
  // Show (or replace) panel `panel`: PNG pixels at `scale`, frame in the window's points (x, y,
  // width, height; y down), opacity `alpha`.
  std::function<void(std::uint64_t panel, GBytes* png, double x, double y, double width,
                     double height, double scale, double alpha)>
      panelShow;
  std::function<void(std::uint64_t panel, double alpha)> panelAlpha;
  std::function<void(std::uint64_t panel)> panelClose;
  // An action of this caller's could not be done: `reason` is the interface's code, `message`
  // the sentence for the user, in the caller's language.
  std::function<void(std::uint64_t action, const std::string& reason, const std::string& message)>
      actionFailed;
  // What assistive technology is told of panel `panel` (it comes before the panel's PanelShow):
  // its role ("notification" or "window"), name (the title) and description (the detail).
  std::function<void(std::uint64_t panel, const std::string& role, const std::string& name,
                     const std::string& description)>
      panelText;
};

class ResultsSubscription {
 public:
  // Listens on `connection` from now on. Callbacks never throw out to GLib: what they throw is
  // caught and reported on standard error.
  ResultsSubscription(GDBusConnection* connection, ResultCallbacks callbacks);
  ~ResultsSubscription();
  ResultsSubscription(const ResultsSubscription&) = delete;
  ResultsSubscription& operator=(const ResultsSubscription&) = delete;

  struct State;

 private:
  std::shared_ptr<State> state_;
  GDBusConnection* connection_;
  guint filter_ = 0;
  guint watch_ = 0;
};

}  // namespace trovik_plugin
