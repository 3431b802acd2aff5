/*
 * Runs a throwaway D-Bus session for the tests and gives them the client side of it. PrivateBus
 * writes a service file and a bus configuration into its temporary folder, starts dbus-daemon on
 * them and keeps the printed address and pid for connecting and for shutdown. The service itself
 * starts only when a call first needs it, so the usual order is bus, connect(), call(), then
 * menuOf() on the reply. The parameter builders return floating GVariants, which the call they are
 * passed to consumes. The trovik-host helpers run that program as a subprocess and turn its output
 * into values to compare with the service's replies.
 */
#include "tests/service/ServiceBus.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

using namespace testing_support;

namespace service_test {

// Takes over both references and nulls the source, so that the moved-from object's destructor does
// not unref them a second time. Replies pass by value through helpers and std::function, which
// relies on this.
Reply::Reply(Reply&& other) noexcept
    : value(other.value),
      error(std::move(other.error)),
      message(std::move(other.message)),
      fds(other.fds) {
  other.value = nullptr;
  other.fds = nullptr;
}

Reply::~Reply() {
  if (value) g_variant_unref(value);
  if (fds) g_object_unref(fds);
}

std::string activationExec() {
  std::ifstream file(TROVIK_ACTIVATION_FILE);
  std::string line;
  while (std::getline(file, line)) {
    // rfind with position 0 matches only at the start of the line; substr(5) then drops "Exec=",
    // so "Exec=/b/x" gives "/b/x". The first such line wins.
    if (line.rfind("Exec=", 0) == 0) return line.substr(5);
  }
  throw std::runtime_error("no Exec line in " TROVIK_ACTIVATION_FILE);
}

PrivateBus::PrivateBus(const std::vector<std::string>& serviceArgs,
                       const std::vector<std::string>& environment) {
  makeDirs(dir_ / "services");
  std::string exec = activationExec();
  // Arguments are joined with single spaces and no quoting, so each has to be one word to the
  // bus's Exec parser.
  for (const std::string& arg : serviceArgs) exec += " " + arg;
  writeFile(dir_ / "services/org.trovik.Extension.service",
            "[D-BUS Service]\nName=org.trovik.Extension\nExec=" + exec + "\n");
  // "unix:dir=" lets the daemon choose the socket's name inside the folder, so the real address is
  // known only from what it prints. The servicedir is the folder that received the service file
  // above.
  writeFile(dir_ / "bus.conf",
            R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=)" +
                dir_.path() + R"(</listen>
  <servicedir>)" +
                dir_.path() + R"(/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
  std::vector<std::string> env = environment;
  // Both print options write to standard output, the address on the first line and the pid on the
  // second. With --fork the command returns while the daemon runs on in the background.
  ProcessResult started = run({"dbus-daemon", "--config-file=" + (dir_ / "bus.conf"), "--fork",
                               "--print-address=1", "--print-pid=1"},
                              "", env);
  std::istringstream lines(started.out);
  std::string pid;
  std::getline(lines, address_);
  std::getline(lines, pid);
  if (started.exitCode != 0 || address_.empty() || pid.empty()) {
    throw std::runtime_error("dbus-daemon did not start: " + started.err);
  }
  busPid_ = std::stoi(pid);
}

// The service's pid is asked for first, because only a running bus can map the name to a process.
// The checks for values above 0 matter: kill() with pid 0 would signal the test's own process
// group.
PrivateBus::~PrivateBus() {
  if (GDBusConnection* connection = connect()) {
    int service = servicePid(connection);
    g_object_unref(connection);
    if (service > 0) kill(service, SIGKILL);
  }
  if (busPid_ > 0) kill(busPid_, SIGTERM);
}

// Each call opens a separate connection with its own unique bus name, unlike the shared one from
// g_bus_get_sync, so two of them count as two callers.
GDBusConnection* PrivateBus::connect() const {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection) {
    std::string why = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot connect to the private bus: " + why);
  }
  // With this on, GDBus would end the test process when the bus goes away.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return connection;
}

// The question goes to the bus itself, so asking does not start the service. Any failed call, a
// timeout included, also gives 0.
int PrivateBus::servicePid(GDBusConnection* connection) const {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetConnectionUnixProcessID", g_variant_new("(s)", "org.trovik.Extension"),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
  if (!reply) return 0;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return static_cast<int>(pid);
}

Reply call(GDBusConnection* connection, const char* method, GVariant* parameters, GUnixFDList* fds,
           int timeoutMs) {
  Reply reply;
  GError* error = nullptr;
  // No flags means the bus may start the service for this call. The null reply type accepts any
  // answer, so its shape is checked by whoever unpacks it.
  reply.value = g_dbus_connection_call_with_unix_fd_list_sync(
      connection, "org.trovik.Extension", "/org/trovik/Extension", "org.trovik.Extension1", method,
      parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, timeoutMs, fds, &reply.fds, nullptr, &error);
  if (!reply.value) {
    // The name has to be read before the strip below, which cuts the "GDBus.Error:name: " prefix
    // it can be found in. Errors raised on this side, such as a timeout, have no remote name and
    // become "(local) ...".
    gchar* name = g_dbus_error_get_remote_error(error);
    reply.error = name ? name : "(local) " + std::string(error->message);
    g_free(name);
    g_dbus_error_strip_remote_error(error);
    reply.message = error->message;
    g_error_free(error);
  }
  return reply;
}

Menu menuOf(const Reply& reply) {
  Menu menu;
  // A failed reply gives id 0 and no entries, so callers can unpack without checking first.
  if (!reply.value) return menu;
  GVariant* items = nullptr;
  g_variant_get(reply.value, "(t@a(uusbsay))", &menu.id, &items);
  GVariantIter iter;
  g_variant_iter_init(&iter, items);
  guint32 id, parent;
  const char *title, *symbol;
  gboolean enabled;
  GVariant* icon;
  // The "&s" strings point into the item and are copied into the entry; "@ay" hands over a new
  // reference on each round, which the unref at the end of the loop returns.
  while (
      g_variant_iter_next(&iter, "(uu&sb&s@ay)", &id, &parent, &title, &enabled, &symbol, &icon)) {
    gsize length = 0;
    const void* bytes = g_variant_get_fixed_array(icon, &length, 1);
    // The explicit length keeps NUL bytes inside the PNG; an empty array may come back as a null
    // pointer, hence length 0 then.
    menu.entries.push_back({id, parent, title, enabled != FALSE, symbol,
                            std::string(static_cast<const char*>(bytes), bytes ? length : 0)});
    g_variant_unref(icon);
  }
  g_variant_unref(items);
  return menu;
}

GVariant* emptyContext() {
  return g_variant_new("a{sv}", nullptr);
}

// Paths go in as counted bytes, so nothing appends a NUL and one inside a path is sent as it is.
// The typed builder makes an empty list a valid "aay".
GVariant* menuParameters(std::uint32_t kind, const std::vector<std::string>& paths,
                         const std::string& target, double scale) {
  GVariantBuilder selection;
  g_variant_builder_init(&selection, G_VARIANT_TYPE("aay"));
  for (const std::string& path : paths) {
    g_variant_builder_add_value(
        &selection, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, path.data(), path.size(), 1));
  }
  GVariantBuilder context;
  g_variant_builder_init(&context, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&context, "{sv}", "scale", g_variant_new_double(scale));
  return g_variant_new(
      "(u@aay@ay@a{sv})", kind, g_variant_builder_end(&selection),
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, target.data(), target.size(), 1),
      g_variant_builder_end(&context));
}

int memfdWith(const std::string& bytes, int seals) {
  // Without MFD_ALLOW_SEALING the later F_ADD_SEALS would be refused.
  int fd = memfd_create("selection", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  std::size_t done = 0;
  // write() may take only part of the data, so the loop goes on from where it stopped. Sealing
  // comes after it, since F_SEAL_WRITE would block these writes.
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  if (seals && fcntl(fd, F_ADD_SEALS, seals) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

namespace {

void flatten(const nlohmann::json& menu, std::uint32_t parent, std::vector<HostItem>& out) {
  for (const nlohmann::json& item : menu["items"]) {
    out.push_back({parent, item["title"], !item["action"].is_null() || !item["submenu"].is_null(),
                   item["image"].is_null() ? "" : item["image"].get<std::string>(),
                   item["action"].is_null() ? "" : item["action"].get<std::string>()});
    // The size after the push is the item's 1-based id. For A with children B and C, followed by
    // D, the ids are 1, 2, 3, 4 and the parents 0, 1, 1, 0.
    std::uint32_t id = static_cast<std::uint32_t>(out.size());
    if (!item["submenu"].is_null()) flatten(item["submenu"], id, out);
  }
}

}  // namespace

std::vector<HostItem> hostMenuOf(const std::string& home, const std::string& kind,
                                 const std::vector<std::string>& environment) {
  ProcessResult r =
      run({TROVIK_HOST_BINARY, "--json", "--user-home", home, "menu", kind}, "", environment);
  if (r.exitCode != 0) throw std::runtime_error("trovik-host menu failed: " + r.err);
  nlohmann::json report = nlohmann::json::parse(r.out);
  std::vector<HostItem> out;
  // A null menu in the report means no items and gives an empty list, not an error.
  if (!report["menu"].is_null()) flatten(report["menu"], 0, out);
  return out;
}

bool setShellDefaultOf(const std::string& home, bool shell,
                       const std::vector<std::string>& environment) {
  return run({TROVIK_HOST_BINARY, "--user-home", home, "settings", "set-shell",
              shell ? "true" : "false"},
             "", environment)
             .exitCode == 0;
}

std::string hostCopy(const std::string& home, const std::vector<std::string>& selectArgs,
                     const std::string& action, const std::vector<std::string>& environment) {
  TempDir out;
  std::vector<std::string> args = {TROVIK_HOST_BINARY, "--user-home", home, "--pasteboard-out",
                                   out / "text"};
  // The selection options have to stand before the "action" word and its name.
  args.insert(args.end(), selectArgs.begin(), selectArgs.end());
  args.insert(args.end(), {"action", action});
  ProcessResult r = run(args, "", environment);
  if (r.exitCode != 0) throw std::runtime_error("trovik-host action failed: " + r.err);
  // If the action wrote no text file, the result is "".
  return readFile(out / "text").value_or("");
}

GVariant* callerContext(double pointerX, double pointerY, double scale, std::uint32_t modifiers) {
  GVariantBuilder context;
  g_variant_builder_init(&context, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&context, "{sv}", "display", g_variant_new_string("wayland"));
  g_variant_builder_add(&context, "{sv}", "results", g_variant_new_string("caller"));
  g_variant_builder_add(&context, "{sv}", "window",
                        g_variant_new("(dddd)", 0.0, 0.0, 800.0, 600.0));
  g_variant_builder_add(&context, "{sv}", "pointer", g_variant_new("(dd)", pointerX, pointerY));
  g_variant_builder_add(&context, "{sv}", "scale", g_variant_new_double(scale));
  g_variant_builder_add(&context, "{sv}", "modifiers", g_variant_new_uint32(modifiers));
  return g_variant_builder_end(&context);
}

}  // namespace service_test
