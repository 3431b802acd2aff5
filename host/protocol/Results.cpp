/*
 * Carries results over D-Bus as signals: sendResult builds a message from the alternative a Result
 * holds, and decodeResult turns a message back into one. Copied text travels beside the body, in a
 * memfd attached to the message, while the body gives its index and length. The decode helpers
 * return false for a bad body and fill `problem` only when they can say more than that its type is
 * wrong; decodeResult supplies that general sentence. A message with another path, interface or
 * signal name is told apart from a broken one.
 */
#include "host/protocol/Results.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cerrno>

#include "host/protocol/Names.h"
#include "host/protocol/SealedFile.h"

namespace trovik_protocol {

namespace {

// Joins several lambdas into one callable for std::visit. An alternative of Result that no lambda
// accepts fails to compile, so a new kind of result cannot be forgotten in sendResult.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Lets the compiler work out the lambdas' types from the braces, which C++17 does not do for an
// aggregate by itself.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// A text signal (ClipboardText, PrimaryText): its bytes come in a sealed memfd of their own.
template <class Signal, class Text>
bool decodeText(GDBusMessage* message, GVariant* body, Result& result, std::string& problem) {
  guint64 action = 0, length = 0;
  gint32 handle = -1;
  // Leaves `problem` empty, which makes decodeResult report the wrong type.
  if (!Signal::readArgs(body, &action, &handle, &length)) return false;
  int fd = receivedFd(message, handle);
  if (fd < 0) {
    problem = "the copy's memfd did not come with it";
    return false;
  }
  // The descriptor is this function's to close, and it is closed before the outcome is looked at,
  // so a failed read does not leak it.
  auto text = readSealedText(fd, length, problem);
  close(fd);
  if (!text) return false;
  result = Text{action, std::move(text)};
  return true;
}

// Returns a message the caller must unref, or null with `error` set. A null `copy` is sent as an
// empty text.
template <class Signal>
GDBusMessage* textMessage(const char* destination, std::uint64_t action,
                          const std::shared_ptr<const std::string>& copy, GError** error) {
  // Static, because `text` is a reference and needs something that outlives the choice below.
  static const std::string kEmpty;
  const std::string& text = copy ? *copy : kEmpty;
  int fd = sealedMemfd("trovik-clipboard", text);
  if (fd < 0) {
    // Saved at once, as the calls that build the error may change errno.
    int code = errno;
    g_set_error(error, G_IO_ERROR, g_io_error_from_errno(code), "no memfd: %s", g_strerror(code));
    return nullptr;
  }
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the fd
  GDBusMessage* message = g_dbus_message_new_signal(kObjectPath, kInterface, Signal::kName);
  if (destination) g_dbus_message_set_destination(message, destination);
  // The 0 is the handle: the index of the text's descriptor in the list, which holds just that
  // one.
  g_dbus_message_set_body(message, Signal::args(action, 0, guint64(text.size())));
  g_dbus_message_set_unix_fd_list(message, fds);
  // The message keeps its own reference to the list, so the descriptor stays open until the
  // message is done with it.
  g_object_unref(fds);
  return message;
}

bool decodePanelShow(GVariant* body, Result& result) {
  guint64 panel = 0;
  GVariant* pixels = nullptr;
  GVariant* frame = nullptr;
  double scale = 1, alpha = 1;
  if (!wire::PanelShow::readArgs(body, &panel, &pixels, &frame, &scale, &alpha)) return false;
  // The GBytes shares the variant's data and keeps it alive, so `pixels` can be released below
  // without copying the image.
  PanelShow show{panel,
                 std::shared_ptr<GBytes>(g_variant_get_data_as_bytes(pixels), g_bytes_unref),
                 {},
                 scale,
                 alpha};
  g_variant_get(frame, "(dddd)", &show.frame.x, &show.frame.y, &show.frame.width,
                &show.frame.height);
  g_variant_unref(pixels);
  g_variant_unref(frame);
  result = std::move(show);
  return true;
}

bool decodeActionFailed(GVariant* body, Result& result, std::string& problem) {
  guint64 action = 0;
  const char* reason = nullptr;
  const char* text = nullptr;
  if (!wire::ActionFailed::readArgs(body, &action, &reason, &text)) return false;
  std::string message = text;
  // A missing reason makes the signal bad, whereas an overlong message is merely shortened below.
  if (std::string_view(reason).empty() || std::string_view(reason).size() > kMaxFailureReason) {
    problem = "ActionFailed came without a reason";
    return false;
  }
  if (message.size() > kMaxFailureMessage) {
    // Cut at a character's start, within the bound.
    const char* end =
        g_utf8_find_prev_char(message.data(), message.data() + kMaxFailureMessage + 1);
    message.resize(end ? std::size_t(end - message.data()) : 0);
  }
  result = ActionFailed{action, reason, std::move(message)};
  return true;
}

// Needs no `problem`: a body of the wrong type is the one thing it refuses.
bool decodePanelText(GVariant* body, Result& result) {
  guint64 panel = 0;
  const char* role = nullptr;
  const char* name = nullptr;
  const char* description = nullptr;
  if (!wire::PanelText::readArgs(body, &panel, &role, &name, &description)) return false;
  // A role of a later revision is read as the plain one.
  result = PanelText{panel, g_str_equal(role, kRoleNotification) ? kRoleNotification : kRoleWindow,
                     name, description};
  return true;
}

// The text as the wire carries it: valid UTF-8.
std::string validText(const std::string& text) {
  if (g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return text;
  // Puts U+FFFD in place of invalid bytes. A lone 0xE9 becomes the three bytes of that character,
  // so the text can grow.
  gchar* valid = g_utf8_make_valid(text.data(), gssize(text.size()));
  std::string made = valid;
  g_free(valid);
  return made;
}

// A null destination makes the signal a broadcast. The message takes over the floating `body`.
GDBusMessage* signalMessage(const char* destination, const char* name, GVariant* body) {
  GDBusMessage* message = g_dbus_message_new_signal(kObjectPath, kInterface, name);
  if (destination) g_dbus_message_set_destination(message, destination);
  g_dbus_message_set_body(message, body);
  return message;
}

}  // namespace

// `result` is assigned only when kResult is returned. `problem` must come in empty, because text
// already in it would be kept in place of the general sentence.
Decoded decodeResult(GDBusMessage* message, Result& result, std::string& problem) {
  // g_strcmp0 accepts null, so a message without an interface or a path is turned away here too.
  if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL ||
      g_strcmp0(g_dbus_message_get_interface(message), kInterface) != 0 ||
      g_strcmp0(g_dbus_message_get_path(message), kObjectPath) != 0) {
    return Decoded::kNotResult;
  }
  const char* name = g_dbus_message_get_member(message);
  const std::string member = name ? name : "";
  GVariant* body = g_dbus_message_get_body(message);
  bool ok = false;
  if (member == wire::ClipboardText::kName) {
    ok = decodeText<wire::ClipboardText, ClipboardText>(message, body, result, problem);
  } else if (member == wire::PrimaryText::kName) {
    ok = decodeText<wire::PrimaryText, PrimaryText>(message, body, result, problem);
  } else if (member == wire::PanelText::kName) {
    ok = decodePanelText(body, result);
  } else if (member == wire::PanelShow::kName) {
    ok = decodePanelShow(body, result);
  } else if (member == wire::PanelAlpha::kName) {
    guint64 panel = 0;
    double alpha = 1;
    ok = wire::PanelAlpha::readArgs(body, &panel, &alpha);
    if (ok) result = PanelAlpha{panel, alpha};
  } else if (member == wire::PanelClose::kName) {
    guint64 panel = 0;
    ok = wire::PanelClose::readArgs(body, &panel);
    if (ok) result = PanelClose{panel};
  } else if (member == wire::ActionFailed::kName) {
    ok = decodeActionFailed(body, result, problem);
  } else {
    return Decoded::kNotResult;  // a signal of a later revision
  }
  // Keeps the more exact reason a helper has given, such as a memfd that did not arrive.
  if (!ok && problem.empty()) problem = member + " is not of its type";
  return ok ? Decoded::kResult : Decoded::kBad;
}

// False means `error` is set. True means that the connection took the message, not that anyone
// received it.
bool sendResult(GDBusConnection* connection, const char* destination, const Result& result,
                GError** error) {
  GDBusMessage* message = std::visit(
      Overloaded{
          [&](const ClipboardText& copy) {
            return textMessage<wire::ClipboardText>(destination, copy.action, copy.text, error);
          },
          [&](const PrimaryText& copy) {
            return textMessage<wire::PrimaryText>(destination, copy.action, copy.text, error);
          },
          [&](const PanelText& text) {
            // The strings validText makes are temporaries. They live until the end of this whole
            // statement, so the c_str() pointers are still good while args builds the body.
            return signalMessage(
                destination, wire::PanelText::kName,
                wire::PanelText::args(text.panel, text.role.c_str(), validText(text.name).c_str(),
                                      validText(text.description).c_str()));
          },
          [&](const PanelShow& show) {
            gsize size = 0;
            // Without an image, `data` is null and `size` 0, which makes an empty array: the
            // signal is still sent with its frame.
            const void* data = show.png ? g_bytes_get_data(show.png.get(), &size) : nullptr;
            return signalMessage(
                destination, wire::PanelShow::kName,
                wire::PanelShow::args(show.panel,
                                      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data, size, 1),
                                      g_variant_new("(dddd)", show.frame.x, show.frame.y,
                                                    show.frame.width, show.frame.height),
                                      show.scale, show.alpha));
          },
          [&](const PanelAlpha& alpha) {
            return signalMessage(destination, wire::PanelAlpha::kName,
                                 wire::PanelAlpha::args(alpha.panel, alpha.alpha));
          },
          [&](const PanelClose& close) {
            return signalMessage(destination, wire::PanelClose::kName,
                                 wire::PanelClose::args(close.panel));
          },
          [&](const ActionFailed& failed) {
            std::string message = validText(failed.message);
            return signalMessage(
                destination, wire::ActionFailed::kName,
                wire::ActionFailed::args(failed.action, failed.reason.c_str(), message.c_str()));
          },
      },
      result);
  // Null comes from textMessage alone, which has already set `error`.
  if (!message) return false;
  bool sent = g_dbus_connection_send_message(connection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                             nullptr, error);
  // Drops this function's reference whether or not the sending worked.
  g_object_unref(message);
  return sent;
}

}  // namespace trovik_protocol
