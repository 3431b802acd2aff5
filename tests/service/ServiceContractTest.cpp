// The service's contract over D-Bus, as plugins see it, on a private bus that starts the build's
// trovik-extension by activation. Without a display: menus of every kind and settings style
// against trovik-host's own (the extension in its process), selections by list and by memfd, every
// bad input, the service's idle exit, a missing bundle and a killed service.
#include <cairo.h>
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "tests/service/ServiceBus.h"

using namespace testing_support;
using namespace service_test;

namespace {

// A memfd with these three seals can no longer change its size or its bytes. The memfds meant to
// be accepted carry all three; the bad-input test sends one with none and one without F_SEAL_GROW,
// and expects a refusal for both.
constexpr int kSealed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
constexpr char kInvalid[] = "org.trovik.Extension1.Error.InvalidArgument";
// The same error answers for an id that was never given out, one released or replaced, and one
// that belongs to another connection, so a caller cannot tell these cases apart.
constexpr char kUnknownMenu[] = "org.trovik.Extension1.Error.UnknownMenu";
constexpr char kUnavailable[] = "org.trovik.Extension1.Error.Unavailable";

// Shared by the private bus and by trovik-host, so that both sides make their texts under the same
// locale and can be compared word for word. LC_ALL and LANGUAGE are listed because they take
// precedence over LANG and would otherwise come in from whoever runs the tests.
const std::vector<std::string> kEnvironment = {"LANG=en_US.UTF-8",
                                               "LC_ALL=", "LANGUAGE=", "DISPLAY="};

std::vector<HostItem> hostMenu(const std::string& home, const std::string& kind) {
  return hostMenuOf(home, kind, kEnvironment);
}

// ASSERT_TRUE needs a function that returns void, which is why the check sits here. It leaves this
// helper alone: the failure is recorded and the calling test runs on.
void setShellDefault(const std::string& home, bool shell) {
  ASSERT_TRUE(setShellDefaultOf(home, shell, kEnvironment));
}

// The PNG's size in pixels and whether any pixel is drawn, through cairo's PNG reader.
struct Decoded {
  // Both stay 0 when the PNG cannot be read, so a check of the size also catches undecodable
  // bytes.
  int width = 0, height = 0;
  bool inked = false;
};
Decoded decodePNG(const std::string& png) {
  // The read position for cairo, which pulls the PNG in pieces through the callback. Holding a
  // reference to the caller's string is enough, because all reading is over when the create call
  // returns.
  struct Source {
    const std::string& bytes;
    std::size_t at = 0;
  } source{png};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* s = static_cast<Source*>(closure);
        // `at` never passes the size, so the subtraction cannot wrap. With 10 bytes left and 16
        // asked for, the read fails instead of running past the end; an empty string fails on the
        // first read.
        if (s->bytes.size() - s->at < length) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, s->bytes.data() + s->at, length);
        s->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &source);
  Decoded decoded;
  // On failure cairo returns a surface in an error state, not null, so the status decides whether
  // there are pixels, and the destroy below is right in both cases.
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    decoded.width = cairo_image_surface_get_width(surface);
    decoded.height = cairo_image_surface_get_height(surface);
    // cairo wants a flush before the pixel memory is read directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < decoded.height; ++y) {
      for (int x = 0; x < decoded.width; ++x) {
        // Counts on four bytes a pixel with alpha in the last one, which is cairo's ARGB32 on a
        // little-endian machine. With a stride of 128, pixel x=2, y=1 has its alpha at 128 + 8 + 3
        // = 139.
        if (data[y * stride + x * 4 + 3] != 0) decoded.inked = true;  // alpha
      }
    }
  }
  cairo_surface_destroy(surface);
  return decoded;
}

// Gives each test a bus, a home folder and a client connection of its own, so that settings, menus
// and the service process do not carry over from one test to the next.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The idle time of 600 keeps the service from leaving in the middle of a test; the bad-input
    // test compares process ids and would take an idle exit for a crash. Nothing is started yet:
    // the first call to the service does that by activation.
    bus_ = std::make_unique<PrivateBus>(
        std::vector<std::string>{"--user-home", home_.path(), "--idle-exit", "600"}, kEnvironment);
    client_ = bus_->connect();
  }
  void TearDown() override {
    // The connection goes before the bus it belongs to. The null check covers a SetUp that got no
    // connection.
    if (client_) g_object_unref(client_);
    bus_.reset();
  }
  // The service answers: its Revision property.
  bool answers() {
    // Any failure, a reply of another type included, comes back as null. The call may itself start
    // the service, so true means that a service answers, not that the earlier process is still
    // alive; a test that needs that compares servicePid too.
    GVariant* reply = g_dbus_connection_call_sync(
        client_, "org.trovik.Extension", "/org/trovik/Extension", "org.freedesktop.DBus.Properties",
        "Get", g_variant_new("(ss)", "org.trovik.Extension1", "Revision"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
  }
  // The connection is a parameter because a menu belongs to the caller that asked for it, and some
  // cases need one owned by somebody else. Asking again on the same connection makes that caller's
  // previous menu invalid.
  Menu itemsMenu(GDBusConnection* connection, const std::vector<std::string>& paths = {"/a"}) {
    // Kind 0 is the menu for selected items, with "/" as the target folder.
    Reply reply = call(connection, "GetMenu", menuParameters(0, paths, "/"));
    EXPECT_TRUE(reply.ok()) << reply.error << ": " << reply.message;
    return menuOf(reply);
  }

  // Declared before the bus, so it is destroyed after it: the service is started with this path as
  // its user home.
  TempDir home_;
  std::unique_ptr<PrivateBus> bus_;
  GDBusConnection* client_ = nullptr;
};

TEST_F(ServiceTest, MenusOfEveryKindAndStyleAreTheExtensionsOwn) {
  for (bool shell : {false, true}) {
    // Written while the service may already be running: it starts in the first round and is not
    // restarted for the second, so it has to pick up the changed setting by itself.
    setShellDefault(home_.path(), shell);
    for (auto [kind, name] : {std::pair{0u, "items"}, {1u, "container"}, {2u, "sidebar"}}) {
      SCOPED_TRACE(std::string(name) + (shell ? ", shell default" : ", paths default"));
      // Taken after the setting is written and for the same home, so both sides read the same
      // preference.
      std::vector<HostItem> expected = hostMenu(home_.path(), name);
      // Only the items kind gets a selection; the other two depend on the target alone. One path
      // has a space and the other a trailing slash.
      Reply reply = call(client_, "GetMenu",
                         menuParameters(kind,
                                        kind == 0 ? std::vector<std::string>{"/x y", "/z/"}
                                                  : std::vector<std::string>{},
                                        "/tmp", 2));
      ASSERT_TRUE(reply.ok()) << reply.error << ": " << reply.message;
      Menu menu = menuOf(reply);
      // Has to be an ASSERT, since the loop below indexes both lists with one counter.
      ASSERT_EQ(menu.entries.size(), expected.size());
      // An id of 0 stands for a menu without entries, and must not be given to a menu that has
      // some.
      EXPECT_EQ(menu.id == 0, expected.empty());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        const MenuEntry& got = menu.entries[i];
        // Ids are places in the flattened list counted from 1, so entries[2] has id 3, and the
        // parent fields refer to these numbers.
        EXPECT_EQ(got.id, i + 1);
        EXPECT_EQ(got.parent, expected[i].parent);
        EXPECT_EQ(got.title, expected[i].title);
        EXPECT_EQ(got.enabled, expected[i].enabled);
        EXPECT_EQ(got.symbol, expected[i].symbol);
        Decoded icon = decodePNG(got.icon);
        // An entry without a symbol must come without icon bytes. The decode above then yields
        // just zeros, which this branch does not look at.
        if (expected[i].symbol.empty()) {
          EXPECT_TRUE(got.icon.empty());
        } else {
          EXPECT_EQ(icon.width, 32);  // 16 points at the context's scale 2
          EXPECT_EQ(icon.height, 32);
          EXPECT_TRUE(icon.inked);
        }
      }
    }
  }
  EXPECT_TRUE(answers());
}

// GetMenu of `kind` for "/a" with this context.
GVariant* menuOfA(std::uint32_t kind, GVariant* context) {
  // The selection is built by hand because menuParameters makes its own context and takes none.
  // The path goes as its two bytes without a closing NUL. The "@" formats consume a floating
  // context, so a caller builds a new one for each request.
  GVariantBuilder selection;
  g_variant_builder_init(&selection, G_VARIANT_TYPE("aay"));
  g_variant_builder_add_value(&selection,
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "/a", 2, 1));
  return g_variant_new("(u@aay@ay@a{sv})", kind, g_variant_builder_end(&selection),
                       g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1), context);
}

// Each request's texts are in its caller's languages, whatever the service's own (English here):
// callers in two languages, one after the other, each get their own.
TEST_F(ServiceTest, MenusAreInEachCallersLanguage) {
  auto titleIn = [&](std::vector<const char*> languages) {
    GVariantBuilder context;
    g_variant_builder_init(&context, G_VARIANT_TYPE_VARDICT);
    if (!languages.empty()) {
      // The length is passed because the vector has no null at its end. With no languages the key
      // is left out altogether, which is how a caller leaves the choice to the service.
      g_variant_builder_add(&context, "{sv}", "languages",
                            g_variant_new_strv(languages.data(), gssize(languages.size())));
    }
    Reply reply = call(client_, "GetMenu", menuOfA(0, g_variant_builder_end(&context)));
    EXPECT_TRUE(reply.ok()) << reply.message;
    Menu menu = menuOf(reply);
    // An empty menu gives an empty title, so the comparison fails cleanly instead of reading past
    // the end.
    return menu.entries.empty() ? std::string() : menu.entries[0].title;
  };
  // The second round puts German after English. A language left over from the previous request
  // would show in one of the six answers.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(titleIn({"de_DE.UTF-8", "de_DE", "de.UTF-8", "de"}), "Pfad kopieren");
    EXPECT_EQ(titleIn({"fr_CA", "fr"}), "Copier le chemin");
    EXPECT_EQ(titleIn({}), "Copy Path");  // the service's own
  }
}

// An action that cannot be done is accepted and then told to its caller (ActionFailed), in its
// language, never silent: no display named (the service, started by a bus without DISPLAY, has
// none either), or a display that cannot be opened. The toolbar item's copy alike.
TEST_F(ServiceTest, AnActionWithoutADisplayIsAcceptedAndItsCallerToldWhy) {
  struct Failure {
    std::uint64_t action;
    std::string reason, message;
  };
  std::vector<Failure> failures;
  // Subscribed before the first Activate so that no signal is missed. The callback runs only while
  // this thread's main context is iterated, so `failures` needs no lock.
  guint subscription = g_dbus_connection_signal_subscribe(
      client_, nullptr, "org.trovik.Extension1", "ActionFailed", "/org/trovik/Extension", nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* body,
         gpointer data) {
        guint64 action = 0;
        const char *reason = nullptr, *message = nullptr;
        // "&s" lends pointers into the body, which are good only as long as the body is; storing
        // them in std::string makes the copies.
        g_variant_get(body, "(t&s&s)", &action, &reason, &message);
        static_cast<std::vector<Failure>*>(data)->push_back({action, reason, message});
      },
      &failures, nullptr);
  struct Case {
    const char* name;
    const char* display;  // the caller's "x11-display"; null: none
    bool german;
    const char* reason;
    std::string message;
  };
  const Case cases[] = {
      {"no display, English", nullptr, false, "no-display",
       "Trovik could not copy: there is no display to copy to."},
      {"no display, German", nullptr, true, "no-display",
       "Trovik konnte nicht kopieren: Es gibt kein Display, auf das kopiert werden kann."},
      {"a display that cannot be opened", ":4711", true, "no-display",
       "Trovik konnte nicht kopieren: Das Display \u2068:4711\u2069 lässt sich nicht öffnen."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A function and not a value, because each request consumes the context it is given and every
    // case sends two.
    auto context = [&] {
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
      if (c.display)
        g_variant_builder_add(&b, "{sv}", "x11-display", g_variant_new_string(c.display));
      const char* german[] = {"de_DE", "de"};
      if (c.german) g_variant_builder_add(&b, "{sv}", "languages", g_variant_new_strv(german, 2));
      return g_variant_builder_end(&b);
    };
    Menu menu = itemsMenu(client_);
    // Success here says just that the action was accepted. Why it failed comes later, in the
    // signal that carries the id from this reply.
    Reply action = call(client_, "Activate", g_variant_new("(tu@a{sv})", menu.id, 1u, context()));
    ASSERT_TRUE(action.ok()) << action.message;
    guint64 id = 0;
    g_variant_get(action.value, "(t)", &id);
    // The toolbar's copy: its empty menu, then the same word.
    Reply toolbar = call(client_, "GetMenu", menuOfA(3, context()));
    ASSERT_TRUE(toolbar.ok()) << toolbar.message;
    EXPECT_EQ(menuOf(toolbar).id, 0u);
    // Two signals are due, one for Activate and one for the toolbar's copy. Each try drains what
    // has arrived without blocking, since the callback is not called otherwise.
    ASSERT_TRUE(eventually([&] {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      return failures.size() >= 2;
    }));
    ASSERT_EQ(failures.size(), 2u);
    // Activate was sent first, so its failure is expected first, under the id its reply gave.
    EXPECT_EQ(failures[0].action, id);
    for (const Failure& failure : failures) {
      EXPECT_EQ(failure.reason, c.reason);
      EXPECT_EQ(failure.message, c.message);
    }
    // Emptied so that the next case again counts from zero to two.
    failures.clear();
  }
  // Has to come before `failures` goes out of scope, because the callback holds a pointer to it.
  g_dbus_connection_signal_unsubscribe(client_, subscription);
  EXPECT_TRUE(answers());
}

TEST_F(ServiceTest, AMillionPathsTravelByMemfd) {
  constexpr std::uint32_t kCount = 1000000;
  std::string bytes;
  // Each path ends with a NUL, the last one too. A path is 40 bytes plus its digits, which makes
  // 45,888,890 bytes in all.
  for (std::uint32_t i = 0; i < kCount; ++i) {
    bytes += "/home/user/some folder/file number " + std::to_string(i) + ".txt";
    bytes += '\0';
  }
  // The count sent along must match the paths in the memfd exactly: 999,999 and 1,000,001 are both
  // refused. The empty error is what Reply holds on success.
  for (auto [count, error] :
       {std::pair{kCount, ""}, {kCount - 1, kInvalid}, {kCount + 1, kInvalid}}) {
    // Made anew in each round, because the list takes over the descriptor and closes it when it is
    // released.
    int fd = memfdWith(bytes, kSealed);
    ASSERT_GE(fd, 0);
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);
    // The 0 for "h" is an index into the descriptor list, not a descriptor number.
    Reply reply = call(client_, "GetMenuFromFd",
                       g_variant_new("(uhu@ay@a{sv})", 0u, 0, count,
                                     g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "/home", 5, 1),
                                     emptyContext()),
                       fds);
    g_object_unref(fds);
    EXPECT_EQ(reply.error, error) << reply.message;
    if (reply.ok()) {
      EXPECT_FALSE(menuOf(reply).entries.empty());
    }
  }
}

// Every input the service does not take (menus with their selection, menus for a selection to come
// and their actions): a D-Bus error each, and the service answers on.
TEST_F(ServiceTest, BadInputGetsAnErrorAndTheServiceAnswersOn) {
  std::vector<std::string> path = {"/a"};
  auto fdCall = [&](const std::string& bytes, int seals, std::uint32_t count,
                    std::function<int(int)> change = nullptr) {
    int fd = memfdWith(bytes, seals);
    // `change` can alter the memfd or put another descriptor in its place; what it returns is what
    // gets sent, and the list then owns it.
    if (change) fd = change(fd);
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);
    Reply reply = call(
        client_, "GetMenuFromFd",
        g_variant_new("(uhu@ay@a{sv})", 0u, 0, count,
                      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1), emptyContext()),
        fds);
    g_object_unref(fds);
    return reply;
  };
  auto activate = [&](GDBusConnection* connection, std::uint64_t menu, std::uint32_t item) {
    return call(connection, "Activate", g_variant_new("(tu@a{sv})", menu, item, emptyContext()));
  };
  // Menus for a selection to come, and their actions with a selection (the results for the
  // caller: no display needed, so that the selection itself is what is checked).
  auto deferredMenu = [&](GDBusConnection* connection, std::uint32_t kind,
                          const std::string& target = "/tmp") {
    return call(connection, "GetDeferredMenu",
                g_variant_new(
                    "(u@ay@a{sv})", kind,
                    g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, target.data(), target.size(), 1),
                    emptyContext()));
  };
  auto callerContext = [] {
    GVariantBuilder context;
    g_variant_builder_init(&context, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&context, "{sv}", "results", g_variant_new_string("caller"));
    return g_variant_builder_end(&context);
  };
  auto withSelection = [&](GDBusConnection* connection, std::uint64_t menu, std::uint32_t item,
                           const std::vector<std::string>& paths) {
    // Takes the "aay" out of GetMenu's parameters, where it is child 1. The floating tuple is sunk
    // first so that it can be released once the child is in hand.
    GVariant* parameters = g_variant_ref_sink(menuParameters(0, paths));
    GVariant* selection = g_variant_get_child_value(parameters, 1);
    g_variant_unref(parameters);
    return call(connection, "ActivateWithSelection",
                g_variant_new("(tu@aay@a{sv})", menu, item, selection, callerContext()));
  };
  auto withSelectionFd = [&](const std::string& bytes, int seals, std::uint32_t count) {
    // A new deferred menu and its valid item 1, so that the selection in the memfd is what remains
    // to be refused.
    Menu menu = menuOf(deferredMenu(client_, 0));
    int fd = memfdWith(bytes, seals);
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);
    Reply reply = call(client_, "ActivateWithSelectionFromFd",
                       g_variant_new("(tuhu@a{sv})", menu.id, 1u, 0, count, callerContext()), fds);
    g_object_unref(fds);
    return reply;
  };
  auto deferredId = [&] { return menuOf(deferredMenu(client_, 0)).id; };
  // The context holds just the one entry under test.
  auto withContext = [&](const char* key, GVariant* value) {
    GVariantBuilder context;
    g_variant_builder_init(&context, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&context, "{sv}", key, value);
    return call(
        client_, "GetMenu",
        g_variant_new("(u@aay@ay@a{sv})", 0u, g_variant_new_array(G_VARIANT_TYPE("ay"), nullptr, 0),
                      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                      g_variant_builder_end(&context)));
  };
  // `send` is a function so that a request is made when the loop reaches its case. Menus fetched
  // while building the table would have replaced one another before they were used.
  struct Case {
    const char* what;
    std::function<Reply()> send;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"unknown kind", [&] { return call(client_, "GetMenu", menuParameters(4, path)); }, kInvalid},
      {"huge kind", [&] { return call(client_, "GetMenu", menuParameters(0xffffffffu, path)); },
       kInvalid},
      {"relative path", [&] { return call(client_, "GetMenu", menuParameters(0, {"a/b"})); },
       kInvalid},
      {"empty path",
       [&] {
         // The good path beside the empty one shows that a single bad path refuses the whole
         // selection.
         return call(client_, "GetMenu", menuParameters(0, {"/a", ""}));
       },
       kInvalid},
      {"NUL inside a path",
       [&] { return call(client_, "GetMenu", menuParameters(0, {std::string("/a\0b", 4)})); },
       kInvalid},
      {"overlong path",
       [&] { return call(client_, "GetMenu", menuParameters(0, {"/" + std::string(5000, 'x')})); },
       kInvalid},
      {"relative target", [&] { return call(client_, "GetMenu", menuParameters(1, {}, "tmp")); },
       kInvalid},
      {"wrong types", [&] { return call(client_, "GetMenu", g_variant_new("(s)", "items")); },
       "org.freedesktop.DBus.Error.InvalidArgs"},
      {"wrong types in the context",
       [&] { return withContext("scale", g_variant_new_string("2")); }, kInvalid},
      {"a scale of nothing", [&] { return withContext("scale", g_variant_new_double(0)); },
       kInvalid},
      {"unknown results", [&] { return withContext("results", g_variant_new_string("me")); },
       kInvalid},
      {"a text scale beyond the desktop's",
       [&] { return withContext("appearance", g_variant_new("(dbbb)", 5.0, TRUE, FALSE, FALSE)); },
       kInvalid},
      {"an appearance of another type",
       [&] { return withContext("appearance", g_variant_new("(dbb)", 1.0, TRUE, FALSE)); },
       kInvalid},
      {"fd not sent",
       [&] {
         // Index 3 with no descriptor list at all.
         return call(client_, "GetMenuFromFd",
                     g_variant_new("(uhu@ay@a{sv})", 0u, 3, 1u,
                                   g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                                   emptyContext()));
       },
       kInvalid},
      {"unsealed memfd", [&] { return fdCall(std::string("/a\0", 3), 0, 1); }, kInvalid},
      {"memfd that may grow",
       [&] { return fdCall(std::string("/a\0", 3), F_SEAL_SHRINK | F_SEAL_WRITE, 1); }, kInvalid},
      {"huge memfd",
       [&] {
         // Created without seals because F_SEAL_GROW would forbid the ftruncate to 3 GiB. All
         // seals are added afterwards, so that the size and not the sealing is the reason for the
         // refusal.
         return fdCall("", 0, 1, [](int fd) {
           EXPECT_EQ(ftruncate(fd, off_t(3) << 30), 0);  // sparse: no memory
           fcntl(fd, F_ADD_SEALS, kSealed);
           return fd;
         });
       },
       kInvalid},
      {"pipe instead of memfd",
       [&] {
         // The memfd is closed here because the pipe's read end takes its place in the list. With
         // the write end closed too, a read from the pipe would meet its end at once instead of
         // waiting.
         return fdCall("", 0, 1, [](int fd) {
           close(fd);
           int ends[2];
           EXPECT_EQ(pipe(ends), 0);
           close(ends[1]);
           return ends[0];
         });
       },
       kInvalid},
      {"last path without NUL", [&] { return fdCall("/a", kSealed, 1); }, kInvalid},
      {"empty memfd for one path", [&] { return fdCall("", kSealed, 1); }, kInvalid},
      {"relative path in memfd", [&] { return fdCall(std::string("/a\0b\0", 5), kSealed, 2); },
       kInvalid},
      {"empty path in memfd", [&] { return fdCall(std::string("/a\0\0", 4), kSealed, 2); },
       kInvalid},
      {"unknown menu", [&] { return activate(client_, 987654, 1); }, kUnknownMenu},
      {"item 0", [&] { return activate(client_, itemsMenu(client_).id, 0); }, kInvalid},
      {"unknown item", [&] { return activate(client_, itemsMenu(client_).id, 99); }, kInvalid},
      {"item without action",
       [&] {
         Menu menu = itemsMenu(client_);
         // Looks for an entry that another one names as its parent, that is, the title of a
         // submenu, which has nothing to activate.
         for (const MenuEntry& entry : menu.entries) {
           bool parent = false;
           for (const MenuEntry& other : menu.entries) parent |= other.parent == entry.id;
           if (parent) return activate(client_, menu.id, entry.id);
         }
         ADD_FAILURE() << "no submenu in the menu";
         // The empty reply has no error name, so the case fails in the loop as well.
         return Reply();
       },
       kInvalid},
      {"another caller's menu",
       [&] {
         // A second connection is a second caller to the service. It stays open until both calls
         // are made, so the refusal is due to ownership and not to the owner having left.
         GDBusConnection* other = bus_->connect();
         Menu theirs = itemsMenu(other);
         Reply reply = activate(client_, theirs.id, 1);
         Reply release = call(client_, "ReleaseMenu", g_variant_new("(t)", theirs.id));
         EXPECT_EQ(release.error, kUnknownMenu);
         g_object_unref(other);
         return reply;
       },
       kUnknownMenu},
      {"menu replaced by a newer one",
       [&] {
         Menu older = itemsMenu(client_);
         // The newer menu is not needed itself; asking for it is what ends the older one.
         itemsMenu(client_, {"/b"});
         return activate(client_, older.id, 1);
       },
       kUnknownMenu},
      {"released menu",
       [&] {
         Menu menu = itemsMenu(client_);
         Reply release = call(client_, "ReleaseMenu", g_variant_new("(t)", menu.id));
         EXPECT_TRUE(release.ok()) << release.message;
         return activate(client_, menu.id, 1);
       },
       kUnknownMenu},
      {"released twice",
       [&] {
         Menu menu = itemsMenu(client_);
         // The result is ignored here because the case before checks a first release; the second
         // one must fail.
         call(client_, "ReleaseMenu", g_variant_new("(t)", menu.id));
         return call(client_, "ReleaseMenu", g_variant_new("(t)", menu.id));
       },
       kUnknownMenu},
      {"deferred menu of the toolbar item, which copies at once",
       [&] { return deferredMenu(client_, 3); }, kInvalid},
      {"deferred menu of an unknown kind", [&] { return deferredMenu(client_, 4); }, kInvalid},
      {"deferred menu aimed at a relative folder", [&] { return deferredMenu(client_, 1, "tmp"); },
       kInvalid},
      {"deferred menu, wrong types",
       [&] { return call(client_, "GetDeferredMenu", g_variant_new("(ut)", 0u, guint64(1))); },
       "org.freedesktop.DBus.Error.InvalidArgs"},
      {"deferred menu's item without its selection",
       [&] { return activate(client_, deferredId(), 1); }, kInvalid},
      {"a selection for a menu that has its own",
       [&] { return withSelection(client_, itemsMenu(client_).id, 1, path); }, kInvalid},
      {"a selection for another caller's deferred menu",
       [&] {
         GDBusConnection* other = bus_->connect();
         Menu theirs = menuOf(deferredMenu(other, 0));
         Reply reply = withSelection(client_, theirs.id, 1, path);
         g_object_unref(other);
         return reply;
       },
       kUnknownMenu},
      {"a selection for an unknown menu", [&] { return withSelection(client_, 987654, 1, path); },
       kUnknownMenu},
      {"a selection for item 0", [&] { return withSelection(client_, deferredId(), 0, path); },
       kInvalid},
      {"a selection with a relative path",
       [&] {
         return withSelection(client_, deferredId(), 1, {"/a", "b"});
       },
       kInvalid},
      {"a selection with an overlong path",
       [&] { return withSelection(client_, deferredId(), 1, {"/" + std::string(5000, 'x')}); },
       kInvalid},
      {"a selection by memfd, one path short",
       [&] { return withSelectionFd(std::string("/a\0/b\0", 6), kSealed, 3); }, kInvalid},
      {"a selection by memfd, one path over",
       [&] { return withSelectionFd(std::string("/a\0/b\0", 6), kSealed, 1); }, kInvalid},
      {"a selection by unsealed memfd",
       [&] { return withSelectionFd(std::string("/a\0", 3), 0, 1); }, kInvalid},
      {"a selection by huge memfd",
       [&] {
         Menu menu = menuOf(deferredMenu(client_, 0));
         // Sealed after it is enlarged, as in the GetMenuFromFd case, but built here since
         // withSelectionFd cannot change its memfd.
         int fd = memfdWith("", 0);
         EXPECT_EQ(ftruncate(fd, off_t(3) << 30), 0);  // sparse: no memory
         fcntl(fd, F_ADD_SEALS, kSealed);
         GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);
         Reply reply =
             call(client_, "ActivateWithSelectionFromFd",
                  g_variant_new("(tuhu@a{sv})", menu.id, 1u, 0, 1u, callerContext()), fds);
         g_object_unref(fds);
         return reply;
       },
       kInvalid},
      {"a selection by memfd that did not come",
       [&] {
         return call(client_, "ActivateWithSelectionFromFd",
                     g_variant_new("(tuhu@a{sv})", deferredId(), 1u, 2, 1u, callerContext()));
       },
       kInvalid},
  };
  // Starts the service, so that there is a process id to compare with at the end.
  ASSERT_TRUE(answers());
  const int pid = bus_->servicePid(client_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reply reply = c.send();
    // The exact name is compared, and a message must come with it. The check that follows shows
    // that the service can still be reached after the refusal.
    EXPECT_EQ(reply.error, c.error) << reply.message;
    EXPECT_FALSE(reply.message.empty());
    EXPECT_TRUE(answers());
  }
  // answers() alone would hide a crash, because the bus would start a new service for it. The same
  // id at the end shows that one process took all the cases.
  EXPECT_EQ(bus_->servicePid(client_), pid) << "the service was restarted";
}

// trovik-extension leaves after its idle time, and the next call starts it again.
TEST(ServiceLifeTest, LeavesWhenIdleAndComesBackOnTheNextCall) {
  TempDir home;
  // Has its own bus instead of the fixture's, whose idle time of 600 would outlast the wait below.
  PrivateBus bus({"--user-home", home.path(), "--idle-exit", "0.2"}, kEnvironment);
  GDBusConnection* client = bus.connect();
  Reply first = call(client, "GetMenu", menuParameters(0, {"/a"}));
  ASSERT_TRUE(first.ok()) << first.message;
  const int pid = bus.servicePid(client);
  EXPECT_GT(pid, 0);
  // Polls the name's owner and not the service, since a call to the service would start it again
  // or keep it busy.
  EXPECT_TRUE(eventually([&] { return bus.servicePid(client) == 0; }));
  Reply again = call(client, "GetMenu", menuParameters(0, {"/a"}));
  EXPECT_TRUE(again.ok()) << again.message;
  EXPECT_NE(bus.servicePid(client), pid);
  g_object_unref(client);
}

// Killed with a request not yet answered: the caller gets an error, the next call a new service.
TEST(ServiceLifeTest, KilledDuringARequestComesBackOnTheNextCall) {
  TempDir home;
  PrivateBus bus({"--user-home", home.path()}, kEnvironment);
  GDBusConnection* client = bus.connect();
  // Brings the service up, so that there is a process to stop.
  ASSERT_TRUE(call(client, "GetMenu", menuParameters(0, {"/a"})).ok());
  const int pid = bus.servicePid(client);
  // Stopped before the request comes, so that it cannot answer before it is killed (a large
  // selection alone kept it busy long enough only while the test ran without waiting for a core).
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  std::string bytes;
  // Adding '\0' as a char appends a real NUL byte, which a string literal would not.
  for (int i = 0; i < 1000000; ++i) bytes += "/some/where/file " + std::to_string(i) + '\0';
  int fd = memfdWith(bytes, kSealed);
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);
  // The callback writes here through a pointer, so the test has to wait for `done` before this
  // goes out of scope.
  struct Outcome {
    bool done = false;
    GError* error = nullptr;
  } outcome;
  // Asynchronous, because a blocking call to the stopped service would keep the test from reaching
  // the kill.
  g_dbus_connection_call_with_unix_fd_list(
      client, "org.trovik.Extension", "/org/trovik/Extension", "org.trovik.Extension1",
      "GetMenuFromFd",
      g_variant_new("(uhu@ay@a{sv})", 0u, 0, 1000000u,
                    g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1), emptyContext()),
      nullptr, G_DBUS_CALL_FLAGS_NONE, 60000, fds, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* o = static_cast<Outcome*>(data);
        // Gives either a value or an error. The value is released unread, since an answer from the
        // killed service would be the failure checked for below.
        GVariant* value = g_dbus_connection_call_with_unix_fd_list_finish(
            G_DBUS_CONNECTION(source), nullptr, result, &o->error);
        if (value) g_variant_unref(value);
        o->done = true;
      },
      &outcome);
  g_object_unref(fds);
  // The call is on its way before the service goes.
  g_dbus_connection_flush_sync(client, nullptr, nullptr);
  // SIGKILL also ends a stopped process, so no SIGCONT is needed, which could let the service
  // answer first.
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  // The callback runs from this thread's main context, so each try gives it a turn.
  EXPECT_TRUE(eventually([&] {
    g_main_context_iteration(nullptr, FALSE);
    return outcome.done;
  }));
  EXPECT_NE(outcome.error, nullptr);
  if (outcome.error) g_error_free(outcome.error);
  Reply next = call(client, "GetMenu", menuParameters(0, {"/a"}));
  EXPECT_TRUE(next.ok()) << next.message;
  EXPECT_NE(bus.servicePid(client), pid);
  g_object_unref(client);
}

// A bundle that is not there: one clear message naming it; once it is there, the next request
// loads it, without a restart.
TEST(ServiceLifeTest, AMissingBundleIsNamedAndLoadedOnceItIsThere) {
  TempDir home, place;
  // Names a bundle inside an existing temporary folder; nothing is at this path until the steps
  // below put it there.
  const std::string bundle = place / "Trovik.appex";
  PrivateBus bus({"--user-home", home.path(), "--bundle", bundle}, kEnvironment);
  GDBusConnection* client = bus.connect();
  // The second try shows that the error is reported again and the service survives the first one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Reply reply = call(client, "GetMenu", menuParameters(0, {"/a"}));
    EXPECT_EQ(reply.error, kUnavailable);
    EXPECT_NE(reply.message.find("no extension bundle at " + bundle), std::string::npos)
        << reply.message;
  }
  // Now the bundle is there but its property list cannot be parsed, and the message has to name
  // that file and not just the bundle.
  makeDirs(bundle + "/Contents");
  writeFile(bundle + "/Contents/Info.plist", "not a property list");
  Reply broken = call(client, "GetMenu", menuParameters(0, {"/a"}));
  EXPECT_EQ(broken.error, kUnavailable);
  EXPECT_NE(broken.message.find(bundle + "/Contents/Info.plist"), std::string::npos)
      << broken.message;
  // Taken after the three failures, so that the comparison at the end shows the same process went
  // from failing to loading.
  const int pid = bus.servicePid(client);
  // The broken folder has to go first, because create_symlink fails when something is already at
  // the path.
  std::filesystem::remove_all(bundle);
  std::filesystem::create_symlink(builtBundlePath(), bundle);
  Reply loaded = call(client, "GetMenu", menuParameters(0, {"/a"}));
  EXPECT_TRUE(loaded.ok()) << loaded.error << ": " << loaded.message;
  EXPECT_EQ(bus.servicePid(client), pid);
  g_object_unref(client);
}

}  // namespace
