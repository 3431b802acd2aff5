// Results for the caller ("results": "caller", as a plugin on Wayland asks), over D-Bus on a
// private bus, with no display at all: the service sends the copy's text and the panel's window
// operations to the caller alone, and the plugin library's subscription takes them. The text is
// trovik-host's own for the same selection and action.
#include <cairo.h>
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "host/plugins/common/ResultsSubscription.h"
#include "tests/service/ServiceBus.h"

using namespace testing_support;
using namespace service_test;

namespace {

// The service and each trovik-host run get this same list, so both work out titles and texts under
// one locale. An empty LC_ALL counts as unset, which leaves LANG to decide.
const std::vector<std::string> kEnvironment = {
    "LANG=en_US.UTF-8", "LC_ALL=", "LANGUAGE=", "DISPLAY=", "WAYLAND_DISPLAY="};

// Decodes the image from memory and answers {-1, -1} when cairo cannot read it, so bad data shows
// up as a failed comparison with the expected size.
std::pair<int, int> pngSize(const std::string& png) {
  struct Source {
    const std::string& bytes;
    std::size_t at = 0;
  } source{png};
  // Cairo wants a plain function pointer, so the lambda captures nothing and its read position
  // travels in the closure.
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* s = static_cast<Source*>(closure);
        // Cairo needs exactly `length` bytes or an error. Since `at` never passes the size, the
        // subtraction cannot wrap, as a sum of `at` and `length` might.
        if (s->bytes.size() - s->at < length) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, s->bytes.data() + s->at, length);
        s->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &source);
  std::pair<int, int> size{-1, -1};
  // Cairo returns an error surface rather than null on failure, so the status tells the outcome
  // and the surface is destroyed either way.
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    size = {cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)};
  }
  cairo_surface_destroy(surface);
  return size;
}

// What the caller was told, as the plugin library hands it over.
struct Received {
  std::map<std::uint64_t, std::string> texts;  // by action
  struct Panel {
    std::string png;
    double x, y, width, height, scale, alpha;
    // Holds only the changes sent after the panel was shown; the starting value is in `alpha`.
    std::vector<double> alphas;
    bool closed = false;
  };
  std::map<std::uint64_t, Panel> panels;
  // Each id is entered once, so the size of this list before a click is the index of the next new
  // panel.
  std::vector<std::uint64_t> shown;  // panels in the order they first showed
};

// Holds two connections to one private bus: client_ makes the calls and owns the subscription,
// bystander_ only counts signals. The callbacks write to received_ while the main context runs, so
// a test sees results only after until() has run it.
class CallerResultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = std::make_unique<PrivateBus>(
        std::vector<std::string>{"--user-home", home_.path(), "--idle-exit", "600"}, kEnvironment);
    client_ = bus_->connect();
    bystander_ = bus_->connect();
    trovik_plugin::ResultCallbacks callbacks;
    callbacks.clipboardText = [this](std::uint64_t action, const std::string& text) {
      received_.texts[action] = text;
    };
    callbacks.panelShow = [this](std::uint64_t id, GBytes* png, double x, double y, double w,
                                 double h, double scale, double alpha) {
      gsize size = 0;
      const void* data = g_bytes_get_data(png, &size);
      Received::Panel& panel = received_.panels[id];
      // The pointer belongs to the GBytes, so the bytes are copied for checks made after the
      // callback has returned.
      panel.png.assign(static_cast<const char*>(data), size);
      panel.x = x, panel.y = y, panel.width = w, panel.height = h, panel.scale = scale,
      panel.alpha = alpha;
      // Showing a known id again updates its panel without listing it twice.
      if (std::find(received_.shown.begin(), received_.shown.end(), id) == received_.shown.end()) {
        received_.shown.push_back(id);
      }
    };
    callbacks.panelAlpha = [this](std::uint64_t id, double alpha) {
      received_.panels[id].alphas.push_back(alpha);
    };
    callbacks.panelClose = [this](std::uint64_t id) { received_.panels[id].closed = true; };
    // Subscribes on the connection that later makes the calls, because results are addressed to
    // the caller's connection.
    subscription_ = std::make_unique<trovik_plugin::ResultsSubscription>(client_, callbacks);
    // Another program on the bus, listening to everything the service sends.
    overheard_ = g_dbus_connection_signal_subscribe(
        bystander_, nullptr, "org.trovik.Extension1", nullptr, nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           gpointer count) { ++*static_cast<int*>(count); },
        &overheardCount_, nullptr);
  }
  // The subscription and the signal handler go before the connections they were made on, and the
  // bus goes last.
  void TearDown() override {
    subscription_.reset();
    g_dbus_connection_signal_unsubscribe(bystander_, overheard_);
    g_object_unref(bystander_);
    g_object_unref(client_);
    bus_.reset();
  }
  // Runs this thread's main context (where the subscription hands results over) until `check`.
  template <typename Check>
  bool until(Check check) {
    // Each try first handles everything already queued, without blocking, and then checks, so the
    // check sees all results that have arrived so far.
    return eventually([&] {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      return check();
    });
  }

  TempDir home_;
  std::unique_ptr<PrivateBus> bus_;
  GDBusConnection* client_ = nullptr;
  GDBusConnection* bystander_ = nullptr;
  std::unique_ptr<trovik_plugin::ResultsSubscription> subscription_;
  Received received_;
  guint overheard_ = 0;
  int overheardCount_ = 0;
};

TEST_F(CallerResultsTest, EachActionsCopyAndPanelGoToTheCallerAlone) {
  // A space, a quote and two bytes that are not valid UTF-8. The last path cannot travel as a
  // D-Bus string, which is why paths are sent as byte arrays.
  const std::vector<std::string> paths = {"/tmp/x y", "/tmp/it's", "/srv/\xff\xfe"};
  std::vector<std::string> selectArgs;
  for (const std::string& path : paths) selectArgs.insert(selectArgs.end(), {"--select", path});
  std::vector<HostItem> expected = hostMenuOf(home_.path(), "items", kEnvironment);
  Reply reply = call(client_, "GetMenu", menuParameters(0, paths, "/tmp", 2));
  ASSERT_TRUE(reply.ok()) << reply.error << ": " << reply.message;
  Menu menu = menuOf(reply);
  ASSERT_EQ(menu.entries.size(), expected.size());
  int actions = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // An entry without an action copies nothing and has no text to compare.
    if (expected[i].action.empty()) continue;
    SCOPED_TRACE(expected[i].title);
    ++actions;
    std::string text = hostCopy(home_.path(), selectArgs, expected[i].action, kEnvironment);
    const std::size_t panelsBefore = received_.shown.size();
    // Items are numbered from 1 in menu order, so expected[0] is activated as item 1.
    Reply activated = call(
        client_, "Activate",
        g_variant_new("(tu@a{sv})", menu.id, std::uint32_t(i + 1), callerContext(400, 300, 2)));
    ASSERT_TRUE(activated.ok()) << activated.error << ": " << activated.message;
    std::uint64_t action = 0;
    g_variant_get(activated.value, "(t)", &action);
    // Looks with count(), because operator[] would insert an empty text and end the wait at once.
    ASSERT_TRUE(until([&] { return received_.texts.count(action) > 0; }));
    EXPECT_EQ(received_.texts[action], text);
    // The panel beside the pointer in the window's points, at the window's scale; it fades in,
    // then out, and closes.
    ASSERT_TRUE(until([&] {
      // The size is tested first, so the index is valid when the second half is evaluated.
      return received_.shown.size() > panelsBefore &&
             received_.panels[received_.shown[panelsBefore]].closed;
    }));
    EXPECT_EQ(received_.shown.size(), panelsBefore + 1);
    const Received::Panel& panel = received_.panels[received_.shown[panelsBefore]];
    // The panel is centred on the pointer and starts 24 points below it: 400 - 300 / 2 = 250 and
    // 300 + 24 = 324.
    EXPECT_EQ(panel.x, 250);
    EXPECT_EQ(panel.y, 324);
    EXPECT_EQ(panel.width, 300);
    EXPECT_EQ(panel.height, 72);
    EXPECT_EQ(panel.scale, 2);
    EXPECT_EQ(panel.alpha, 0);
    // The image is in pixels, the panel in points: 300 x 72 at scale 2 gives 600 x 144.
    EXPECT_EQ(pngSize(panel.png), std::make_pair(600, 144));
    ASSERT_FALSE(panel.alphas.empty());
    // The fade must reach exactly 1, while the last value before closing need only be close to 0.
    EXPECT_NE(std::find(panel.alphas.begin(), panel.alphas.end(), 1.0), panel.alphas.end());
    EXPECT_LT(panel.alphas.back(), 0.2);
  }
  // Also proves that the loop did not skip every entry.
  EXPECT_EQ(actions, 3);  // the main item and the submenu's two styles
  // The toolbar item copies at once; Shift held at the click chooses the names.
  GVariant* itemsParameters = g_variant_ref_sink(menuParameters(0, paths));
  // No Activate follows: this one call makes the copy. The parameters built above serve only to
  // supply the array of paths, their child 1.
  Reply toolbar =
      call(client_, "GetMenu",
           g_variant_new("(u@aay@ay@a{sv})", 3u, g_variant_get_child_value(itemsParameters, 1),
                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                         callerContext(10, 10, 2, 0x20000)));
  g_variant_unref(itemsParameters);
  ASSERT_TRUE(toolbar.ok()) << toolbar.error << ": " << toolbar.message;
  std::string names = hostCopy(home_.path(), selectArgs, "copyNames:", kEnvironment);
  ASSERT_TRUE(until([&] {
    for (const auto& [action, text] : received_.texts) {
      if (text == names) return true;
    }
    return false;
  }));
  // Nothing was sent for all to hear.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  // The bystander's handler runs in this same main context, so the count means something only
  // after the queue has been drained.
  EXPECT_EQ(overheardCount_, 0);
}

// A menu for a selection to come: the same menu as GetMenu's, and each action copies the selection
// it carries (in the message or by memfd), or the menu's folder for an empty one, as trovik-host
// copies the same selection.
TEST_F(CallerResultsTest, ADeferredMenusActionsCopyTheSelectionTheyCarry) {
  std::vector<HostItem> expected = hostMenuOf(home_.path(), "items", kEnvironment);
  // The menu is asked for with a folder but no paths. The length 4 leaves out the terminating zero
  // of "/srv".
  Reply reply = call(client_, "GetDeferredMenu",
                     g_variant_new("(u@ay@a{sv})", 0u,
                                   g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "/srv", 4, 1),
                                   callerContext(400, 300, 2)));
  ASSERT_TRUE(reply.ok()) << reply.error << ": " << reply.message;
  Menu menu = menuOf(reply);
  ASSERT_EQ(menu.entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(menu.entries[i].title, expected[i].title);
    EXPECT_EQ(menu.entries[i].parent, expected[i].parent);
  }
  std::vector<std::string> many;
  for (int i = 0; i < 1500; ++i) many.push_back("/tmp/many/file " + std::to_string(i));
  struct Case {
    const char* what;
    std::vector<std::string> paths;
    bool byFd;
  };
  const std::vector<Case> cases = {
      {"a few, in the message", {"/tmp/x y", "/tmp/it's", "/srv/\xff\xfe"}, false},
      {"1,500, by memfd", many, true},
      {"none: the menu's folder", {}, false},
  };
  // One menu serves all the cases, so each of its actions is activated once per case, with a
  // different selection each time.
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (expected[i].action.empty()) continue;
      SCOPED_TRACE(std::string(c.what) + ", " + expected[i].title);
      std::vector<std::string> selectArgs;
      for (const std::string& path : c.paths)
        selectArgs.insert(selectArgs.end(), {"--select", path});
      // With nothing selected, the host is given the folder that the deferred menu was asked for.
      if (c.paths.empty()) selectArgs = {"--target", "/srv"};
      std::string text = hostCopy(home_.path(), selectArgs, expected[i].action, kEnvironment);
      Reply activated = [&] {
        if (c.byFd) {
          std::string bytes;
          // Every path, the last included, ends with a zero byte, which cannot occur inside a
          // path. The number of paths is sent beside the descriptor.
          for (const std::string& path : c.paths) bytes += path + '\0';
          // The seals fix the size and the contents before the descriptor is handed over.
          int fd = memfdWith(bytes, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE);
          // The list takes over the descriptor, so unreferencing the list closes it. The 0 in the
          // message is an index into this list, not a descriptor number.
          GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);
          Reply r = call(client_, "ActivateWithSelectionFromFd",
                         g_variant_new("(tuhu@a{sv})", menu.id, std::uint32_t(i + 1), 0,
                                       std::uint32_t(c.paths.size()), callerContext(400, 300, 2)),
                         fds);
          g_object_unref(fds);
          return r;
        }
        GVariantBuilder selection;
        // With the full type given, a builder that receives no paths still ends as a valid empty
        // array.
        g_variant_builder_init(&selection, G_VARIANT_TYPE("aay"));
        for (const std::string& path : c.paths) {
          g_variant_builder_add_value(
              &selection,
              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, path.data(), path.size(), 1));
        }
        return call(client_, "ActivateWithSelection",
                    g_variant_new("(tu@aay@a{sv})", menu.id, std::uint32_t(i + 1),
                                  g_variant_builder_end(&selection), callerContext(400, 300, 2)));
      }();
      ASSERT_TRUE(activated.ok()) << activated.error << ": " << activated.message;
      std::uint64_t action = 0;
      g_variant_get(activated.value, "(t)", &action);
      ASSERT_TRUE(until([&] { return received_.texts.count(action) > 0; }));
      EXPECT_EQ(received_.texts[action], text);
    }
  }
}

}  // namespace
