#include "platform/appkit/backend/gtk3-x11/Gtk3X11Parts.h"
#include "platform/dispatch/MainThread.h"
#include "platform/foundation/NSString.h"

namespace {

// A clipboard manager copies every target it is allowed to store, so it is allowed only the one.
GtkTargetEntry storedTargets[] = {{const_cast<gchar*>("UTF8_STRING"), 0, 0}};

// What we offer: the text in UTF-8 as it was written (UTF8_STRING, text/plain;charset=utf-8), and
// for older X programs the encodings that GTK's own text offers beside it, converted by GTK:
// STRING (Latin-1 where the text has no other characters), TEXT and COMPOUND_TEXT. (GTK would
// also turn line feeds into CR LF under the text/plain names; ours keep them.) TARGETS and
// TIMESTAMP GTK adds itself.
enum Encoding : guint { kUTF8, kConverted };
GtkTargetEntry offeredTargets[] = {
    {const_cast<gchar*>("UTF8_STRING"), 0, kUTF8},
    {const_cast<gchar*>("text/plain;charset=utf-8"), 0, kUTF8},
    {const_cast<gchar*>("COMPOUND_TEXT"), 0, kConverted},
    {const_cast<gchar*>("TEXT"), 0, kConverted},
    {const_cast<gchar*>("STRING"), 0, kConverted},
};

// A string is Unicode: text whose bytes are not UTF-8 (which the extension never writes) is served
// with U+FFFD in their place, as a string made from them would hold it, rather than as bytes that
// no reader of a text target accepts.
std::string validText(const std::string& text) {
  if (NSString::isValidUTF8(text)) return text;
  std::string valid;
  NSString::appendReplacingInvalidUTF8(valid, text);
  return valid;
}

}  // namespace

GtkPasteboardServer::GtkPasteboardServer()
    : clipboard_(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)) {}

long GtkPasteboardServer::clearContents() {
  foreign_ = false;
  return record_.clear();
}

long GtkPasteboardServer::changeCount() {
  return record_.changeCount();
}

bool GtkPasteboardServer::write(const NSPasteboardType& type,
                                std::shared_ptr<const std::string> bytes) {
  record_.write(type, std::move(bytes));
  foreign_ = false;
  if (type == NSPasteboardTypeString) {
    if (isMainThread()) {
      claim();
    } else {
      g_main_context_invoke(
          nullptr,
          [](gpointer self) {
            static_cast<GtkPasteboardServer*>(self)->claim();
            return gboolean(G_SOURCE_REMOVE);
          },
          this);
    }
  }
  return true;
}

void GtkPasteboardServer::claim() {
  if (foreign_ || !record_.read(NSPasteboardTypeString)) return;  // overtaken since the write
  reclaiming_ = true;  // GTK tells the old owner (us) that it lost the CLIPBOARD first
  gboolean ok = gtk_clipboard_set_with_data(clipboard_, offeredTargets,
                                            G_N_ELEMENTS(offeredTargets), serve, taken, this);
  reclaiming_ = false;
  owned_ = ok;
  if (ok) gtk_clipboard_set_can_store(clipboard_, storedTargets, G_N_ELEMENTS(storedTargets));
}

void GtkPasteboardServer::serve(GtkClipboard*, GtkSelectionData* data, guint encoding,
                                gpointer self) {
  auto* server = static_cast<GtkPasteboardServer*>(self);
  std::shared_ptr<const std::string> text = server->record_.read(NSPasteboardTypeString);
  if (!text) return;  // nothing to give: the request is refused
  std::string valid = validText(*text);
  if (encoding == kUTF8) {
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(valid.data()),
                           static_cast<gint>(valid.size()));
  } else {
    // Latin-1 for STRING (characters beyond it written as GTK writes them), the locale's compound
    // text for TEXT and COMPOUND_TEXT.
    gtk_selection_data_set_text(data, valid.data(), static_cast<gint>(valid.size()));
  }
}

void GtkPasteboardServer::taken(GtkClipboard*, gpointer self) {
  auto* server = static_cast<GtkPasteboardServer*>(self);
  if (server->reclaiming_) return;
  server->owned_ = false;
  server->foreign_ = true;
  server->record_.clear();
}

std::shared_ptr<const std::string> GtkPasteboardServer::readForeign() {
  if (!isMainThread()) return nullptr;  // GTK waits for the owner on the main thread only
  GtkSelectionData* data =
      gtk_clipboard_wait_for_contents(clipboard_, gdk_atom_intern_static_string("UTF8_STRING"));
  if (!data) return nullptr;
  std::shared_ptr<const std::string> text;
  gint length = gtk_selection_data_get_length(data);
  if (length >= 0) {
    text = std::make_shared<const std::string>(
        reinterpret_cast<const char*>(gtk_selection_data_get_data(data)),
        static_cast<std::size_t>(length));
  }
  gtk_selection_data_free(data);
  return text;
}

std::shared_ptr<const std::string> GtkPasteboardServer::read(const NSPasteboardType& type) {
  if (foreign_ && type == NSPasteboardTypeString) return readForeign();
  return record_.read(type);
}

std::vector<NSPasteboardType> GtkPasteboardServer::types() {
  if (foreign_) {
    // Asks the owner for its targets only, not for the text itself.
    bool text = isMainThread() && gtk_clipboard_wait_is_target_available(
                                      clipboard_, gdk_atom_intern_static_string("UTF8_STRING"));
    if (text) return {NSPasteboardTypeString};
    return {};
  }
  return record_.types();
}
