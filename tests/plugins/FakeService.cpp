#include "tests/plugins/FakeService.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <stdexcept>
#include <vector>

#include "host/protocol/Names.h"
#include "host/protocol/Results.h"
#include "host/protocol/SealedFile.h"
#include "protocol/ExtensionInterface.h"
#include "protocol/ExtensionWire.h"

// Handed to posix_spawnp, so that the bus daemon inherits the test's environment.
extern char** environ;

namespace fake_service {

namespace {

namespace wire = trovik_protocol::wire;

// Lives on the stack of runIfAsked and reaches onCall as its user data. It lasts as long as one
// service process: after a restart the menu ids begin at 1 again and the released ids are
// forgotten.
struct State {
  // The path, not the mode itself, so that a change takes effect at the next call without a
  // restart.
  std::string modeFile;
  guint64 nextMenu = 1;
  // The same ids as text, in the order of release, each after a space: releasing 1, then 2, gives
  // " 1 2". An id released twice shows twice here, though the set holds it once, so a test can see
  // a double release.
  std::string released;
  std::set<guint64> releasedIds;  // an action of one of these is refused, as the service does
  std::string activated;          // what the last action with a selection received
  GMainLoop* loop = nullptr;
};

// The first 16 hex digits of the SHA-256, enough to compare a long selection within a short menu
// title.
std::string digest(const std::string& joined) {
  gchar* sum = g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(joined.data()), joined.size());
  std::string out(sum, 16);
  g_free(sum);
  return out;
}

// A non-empty icon comes with a symbol name as well as its bytes; an empty one leaves both empty.
// A parent of 0 puts the entry at the top level.
GVariant* entry(guint32 id, guint32 parent, const std::string& title, const std::string& icon) {
  return wire::GetMenu::ItemsEntry::make(
      id, parent, title.c_str(), TRUE, icon.empty() ? "" : "doc.on.clipboard",
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon.data(), icon.size(), 1));
}

// Answers the methods that return a menu. In the normal tree entry 1 echoes the call, entry 2
// lists the released menus with the printed context as its child 3, and entry 4 tells what the
// last action with a selection received.
void answerMenu(State* state, GDBusMethodInvocation* invocation, const std::string& received,
                GVariant* context) {
  std::string mode;
  gchar* text = nullptr;
  // A file that cannot be read leaves the mode empty, which gives the normal menu. The comparisons
  // are exact, so a trailing newline in the file would defeat them.
  if (g_file_get_contents(state->modeFile.c_str(), &text, nullptr, nullptr)) mode = text;
  g_free(text);
  // Leaves without replying, so the caller sees the service drop off the bus in the middle of its
  // call.
  if (mode == "die") _exit(3);
  if (mode == "unavailable") {
    g_dbus_method_invocation_return_dbus_error(
        invocation, trovik_protocol::kUnavailable,
        "the extension cannot be loaded: no bundle at /nowhere/Trovik.appex");
    return;
  }
  GVariantBuilder items;
  const std::string type = std::string("a") + wire::GetMenu::ItemsEntry::kType;
  g_variant_builder_init(&items, G_VARIANT_TYPE(type.c_str()));
  gchar* printed = g_variant_print(context, FALSE);
  // Entry 2 names a parent 7 that is not in the list: the message has the right D-Bus type, but
  // its entries do not form a tree.
  if (mode == "bad-tree") {
    g_variant_builder_add_value(&items, entry(1, 0, "orphan's parent", ""));
    g_variant_builder_add_value(&items, entry(2, 7, "orphan", ""));
  } else {
    g_variant_builder_add_value(&items, entry(1, 0, received, tinyPng()));
    g_variant_builder_add_value(&items, entry(2, 0, "released:" + state->released, ""));
    g_variant_builder_add_value(&items, entry(3, 2, printed, ""));
    g_variant_builder_add_value(&items, entry(4, 0, "activated:" + state->activated, ""));
  }
  g_free(printed);
  // The id is used up only when a menu is returned; the unavailable answer above does not advance
  // it.
  g_dbus_method_invocation_return_value(
      invocation, wire::GetMenu::out(state->nextMenu++, g_variant_builder_end(&items)));
}

// The paths of an "aay", each followed by a NUL.
std::string joinedPaths(GVariant* selection) {
  // "/a" and "/b" become the six bytes /a, NUL, /b, NUL. A memfd holding its paths in that same
  // form gets the same digest, so both ways of passing a selection can be compared.
  std::string joined;
  for (gsize i = 0; i < g_variant_n_children(selection); ++i) {
    GVariant* path = g_variant_get_child_value(selection, i);
    gsize size = 0;
    auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(path, &size, 1));
    joined.append(bytes, size).push_back('\0');
    g_variant_unref(path);
  }
  return joined;
}

// The bytes of the memfd at `handle` of the call, as the service reads them, and its seals (-1: no
// fd). An unsealed memfd's bytes are not read.
std::string memfdBytes(GDBusMethodInvocation* invocation, gint32 handle, int& seals) {
  int fd = trovik_protocol::receivedFd(g_dbus_method_invocation_get_message(invocation), handle);
  std::string joined;
  // Read before the check below, so the seals are reported even for a file that the check turns
  // down.
  seals = fd >= 0 ? fcntl(fd, F_GET_SEALS) : -1;
  std::uint64_t size = 0;
  std::string problem;
  // The check comes before the mapping because an unsealed file could be shrunk by its sender, and
  // reading a mapping beyond the file's end raises SIGBUS. If either step fails the result stays
  // empty, and the digest is that of no bytes.
  if (fd >= 0 && trovik_protocol::checkSealed(fd, "selection", size, problem)) {
    if (auto bytes = trovik_protocol::mapSealed(fd, size, problem))
      joined.assign(bytes.get(), size);
  }
  if (fd >= 0) close(fd);
  return joined;
}

// GLib returns null for an empty array, and a std::string must not be built from a null pointer,
// so that case becomes an empty string.
std::string bytesOf(GVariant* ay) {
  gsize size = 0;
  auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(ay, &size, 1));
  return std::string(bytes ? bytes : "", bytes ? size : 0);
}

// Dispatches by method name. The values that readIn hands out are released in each branch once
// their contents are copied into text; the parameters themselves belong to GDBus.
void onCall(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
            const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
            gpointer data) {
  auto* state = static_cast<State*>(data);
  std::string name = method;
  // A service of the interface's first revision knows no deferred menus.
  gchar* modeText = nullptr;
  bool firstRevision = g_file_get_contents(state->modeFile.c_str(), &modeText, nullptr, nullptr) &&
                       std::string(modeText) == "revision-1";
  g_free(modeText);
  // The prefix test covers both ActivateWithSelection and ActivateWithSelectionFromFd.
  if (firstRevision && (name == "GetDeferredMenu" || name.rfind("ActivateWithSelection", 0) == 0)) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "No such method \u201c%s\u201d", method);
    return;
  }
  if (name == wire::GetMenu::kName) {
    guint32 kind = 0;
    GVariant *selection = nullptr, *target = nullptr, *context = nullptr;
    wire::GetMenu::readIn(parameters, &kind, &selection, &target, &context);
    std::string received = "GetMenu kind=" + std::to_string(kind) +
                           " count=" + std::to_string(g_variant_n_children(selection)) +
                           " paths=" + digest(joinedPaths(selection)) +
                           " target=" + bytesOf(target);
    answerMenu(state, invocation, received, context);
    g_variant_unref(selection);
    g_variant_unref(target);
    g_variant_unref(context);
  } else if (name == wire::GetMenuFromFd::kName) {
    guint32 kind = 0, count = 0;
    gint32 handle = -1;
    GVariant *target = nullptr, *context = nullptr;
    wire::GetMenuFromFd::readIn(parameters, &kind, &handle, &count, &target, &context);
    int seals = -1;
    std::string joined = memfdBytes(invocation, handle, seals);
    std::string received = "GetMenuFromFd kind=" + std::to_string(kind) +
                           " count=" + std::to_string(count) + " paths=" + digest(joined) +
                           " target=" + bytesOf(target) + " seals=" + std::to_string(seals);
    answerMenu(state, invocation, received, context);
    g_variant_unref(target);
    g_variant_unref(context);
  } else if (name == wire::ReleaseMenu::kName) {
    guint64 id = 0;
    wire::ReleaseMenu::readIn(parameters, &id);
    // Recorded without checking that the id was ever handed out, so a stray release shows up in
    // the next menu too.
    state->released += " " + std::to_string(id);
    state->releasedIds.insert(id);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == wire::Activate::kName) {
    // The reply with action id 7 goes out before any result, so the caller learns the id before a
    // failure that refers to it arrives. This method does not touch the activated text.
    g_dbus_method_invocation_return_value(invocation, wire::Activate::out(7));
    gchar* mode = nullptr;
    if (g_file_get_contents(state->modeFile.c_str(), &mode, nullptr, nullptr) &&
        std::string(mode) == "fail-action") {
      // Accepted, then it cannot be done, as a service without a display says.
      trovik_protocol::sendResult(connection, sender,
                                  trovik_protocol::ActionFailed{7, trovik_protocol::kNoDisplay,
                                                                "Trovik konnte nicht kopieren"},
                                  nullptr);
    }
    g_free(mode);
  } else if (name == wire::GetDeferredMenu::kName) {
    guint32 kind = 0;
    GVariant *target = nullptr, *context = nullptr;
    wire::GetDeferredMenu::readIn(parameters, &kind, &target, &context);
    answerMenu(state, invocation,
               "GetDeferredMenu kind=" + std::to_string(kind) + " target=" + bytesOf(target),
               context);
    g_variant_unref(target);
    // The two methods differ only in how the selection arrives. For the inline form seals stays at
    // -1, and the text below then leaves the seals out.
    g_variant_unref(context);
  } else if (name == "ActivateWithSelection" || name == "ActivateWithSelectionFromFd") {
    guint64 menu = 0;
    guint32 item = 0, count = 0;
    std::string joined;
    int seals = -1;
    GVariant* context = nullptr;
    if (name == wire::ActivateWithSelection::kName) {
      GVariant* selection = nullptr;
      wire::ActivateWithSelection::readIn(parameters, &menu, &item, &selection, &context);
      joined = joinedPaths(selection);
      count = guint32(g_variant_n_children(selection));
      g_variant_unref(selection);
    } else {
      gint32 handle = -1;
      wire::ActivateWithSelectionFromFd::readIn(parameters, &menu, &item, &handle, &count,
                                                &context);
      joined = memfdBytes(invocation, handle, seals);
    }
    g_variant_unref(context);
    // Only released ids are refused; an id that was never handed out is accepted. The refusal is
    // recorded as well, so the next menu shows it.
    if (state->releasedIds.count(menu)) {
      state->activated = "refused: menu " + std::to_string(menu) + " was released";
      g_dbus_method_invocation_return_dbus_error(invocation, trovik_protocol::kUnknownMenu,
                                                 "no menu of this caller");
      return;
    }
    state->activated = name + " menu=" + std::to_string(menu) + " item=" + std::to_string(item) +
                       " count=" + std::to_string(count) + " paths=" + digest(joined) +
                       (seals >= 0 ? " seals=" + std::to_string(seals) : "");
    g_dbus_method_invocation_return_value(invocation, wire::Activate::out(1));
  }
}

// Answers 1 for whichever property is asked.
GVariant* onGet(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                gpointer) {
  return g_variant_new_uint32(1);
}

}  // namespace

// Built once, on first use. The length comes from sizeof because the bytes contain zeros, at which
// a C string would end.
const std::string& tinyPng() {
  static const std::string png = [] {
    static const unsigned char bytes[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
        0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
        0x9c, 0x63, 0x60, 0x60, 0x60, 0xf8, 0x0f, 0x00, 0x01, 0x04, 0x01, 0x00, 0x5f, 0xe5,
        0xc3, 0x4b, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }();
  return png;
}

// Meant to be called early in main: -1 means that the arguments do not ask for the service and the
// program should go on as usual. Any other value is the service's exit code: 2 without a bus, 0
// once the name is lost.
int runIfAsked(int argc, char** argv) {
  if (argc < 3 || std::string(argv[1]) != "--fake-service") return -1;
  State state;
  state.modeFile = argv[2];
  GError* error = nullptr;
  // The starter bus is the one that launched this process, so the service joins the test's private
  // bus and not the user's session.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_STARTER, nullptr, &error);
  if (!bus) return 2;
  static const GDBusInterfaceVTable vtable = {onCall, onGet, nullptr, {}};
  // The object is registered before the name is requested: the bus delivers the call that started
  // the service as soon as the name is owned, and the object must be there to take it.
  g_dbus_connection_register_object(
      bus, trovik_protocol::kObjectPath,
      const_cast<GDBusInterfaceInfo*>(&org_trovik_extension1_interface), &vtable, &state, nullptr,
      nullptr);
  state.loop = g_main_loop_new(nullptr, FALSE);
  // The callback also runs if the name cannot be obtained in the first place, so a second instance
  // ends instead of waiting.
  g_bus_own_name_on_connection(
      bus, trovik_protocol::kBusName, G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
      [](GDBusConnection*, const gchar*, gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
      },
      state.loop, nullptr);
  g_main_loop_run(state.loop);  // until the name is lost (the bus goes)
  return 0;
}

// Once this returns, the daemon is listening and connection_ is open. The service is not running
// yet: with activatable set, the first call to its name starts it; otherwise such a call fails, as
// with an extension that is not installed.
Bus::Bus(bool activatable) {
  std::string services = dir_ / "services";
  testing_support::makeDirs(services);
  setMode("normal");
  char self[4096];
  // readlink does not terminate its result, so one byte is kept back for the NUL written below.
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) throw std::runtime_error("no /proc/self/exe");
  self[length] = '\0';
  if (activatable) {
    testing_support::writeFile(services + "/org.trovik.Extension.service",
                               "[D-BUS Service]\nName=org.trovik.Extension\nExec=" +
                                   std::string(self) + " --fake-service " + (dir_ / "mode") + "\n");
  }
  // The socket lies in the test's own directory, and the policy lets anyone own names, send and
  // eavesdrop.
  testing_support::writeFile(
      dir_ / "bus.conf",
      "<busconfig><type>session</type><listen>unix:dir=" + dir_.path() +
          "</listen><auth>EXTERNAL</auth><servicedir>" + services +
          "</servicedir><policy context='default'><allow send_destination='*' eavesdrop='true'/>"
          "<allow eavesdrop='true'/><allow own='*'/></policy></busconfig>");
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The daemon prints its address to descriptor 1, which is made the pipe's write end here.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string config = "--config-file=" + (dir_ / "bus.conf");
  std::vector<char*> argv = {const_cast<char*>("dbus-daemon"), config.data(),
                             const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"),
                             nullptr};
  if (posix_spawnp(&daemon_, "dbus-daemon", &actions, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start dbus-daemon");
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its own write end: while it stayed open, the read below would never
  // see the end of the pipe if the daemon exited without printing.
  close(out[1]);
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') address_.push_back(c);
  close(out[0]);
  GError* error = nullptr;
  // Opens a connection of its own rather than GLib's shared session bus. The message bus flag
  // makes it register with the daemon, which calls to named services need.
  connection_ = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection_) throw std::runtime_error(error ? error->message : "no connection");
  // The test process survives when the daemon goes away.
  g_dbus_connection_set_exit_on_close(connection_, FALSE);
}

// The service's pid has to be asked for first, while the connection and the daemon still exist.
// Only the daemon is waited for: it is this process's child, whereas the service was started by
// the daemon.
Bus::~Bus() {
  pid_t service = servicePid();
  if (connection_) g_object_unref(connection_);
  if (service > 0) {
    kill(service, SIGCONT);
    kill(service, SIGKILL);
  }
  if (daemon_ > 0) {
    kill(daemon_, SIGTERM);
    waitpid(daemon_, nullptr, 0);
  }
}

void Bus::setMode(const std::string& mode) {
  testing_support::writeFile(dir_ / "mode", mode);
}

// Asks the bus daemon itself, which does not start the service. Returns 0 when nobody owns the
// name or the call fails; callers must check for that before using kill, where pid 0 means the
// caller's own process group.
pid_t Bus::servicePid() const {
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetConnectionUnixProcessID", g_variant_new("(s)", trovik_protocol::kBusName),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (!reply) return 0;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return static_cast<pid_t>(pid);
}

}  // namespace fake_service
