/*
 * Answers password-database queries from the system or from a process-wide override that stands in
 * for it. The override is an immutable object behind a mutex-guarded shared pointer: setters swap
 * in a new one, and each lookup works on the snapshot it took.
 */
#include "platform/foundation/UserDatabase.h"

#include <unistd.h>

#include <memory>
#include <mutex>
#include <vector>

namespace posix {
namespace {

// A set lookup takes precedence over noEntry, and noEntry over home.
struct Override {
  bool noEntry = false;
  std::optional<std::string> home;
  std::function<std::optional<std::string>()> lookup;
};

std::mutex overrideMutex;
std::shared_ptr<const Override> currentOverride;

// Returning a copy keeps the override alive after unlocking, so its callback runs without the
// mutex held.
std::shared_ptr<const Override> loadOverride() {
  std::lock_guard lock(overrideMutex);
  return currentOverride;
}

void storeOverride(std::shared_ptr<const Override> value) {
  std::lock_guard lock(overrideMutex);
  currentOverride = std::move(value);
}

}  // namespace

uid_t getuid() {
  return ::getuid();
}

const passwd* getpwuid(uid_t uid) {
  // Per-thread storage backs the returned pointer, which the next call on the same thread
  // overwrites.
  thread_local passwd entry;
  thread_local std::vector<char> buffer(16384);
  thread_local std::string name, home;
  if (auto fake = loadOverride()) {
    std::optional<std::string> fakeHome = fake->home;
    if (fake->lookup) {
      fakeHome = fake->lookup();
      if (!fakeHome) return nullptr;
    } else if (fake->noEntry) {
      return nullptr;
    }
    // Clearing first leaves pw_dir null when there is no home.
    entry = passwd{};
    name = "user";
    entry.pw_name = name.data();
    entry.pw_uid = uid;
    entry.pw_gid = static_cast<gid_t>(uid);
    if (fakeHome) {
      home = *fakeHome;
      entry.pw_dir = home.data();
    }
    return &entry;
  }
  passwd* result = nullptr;
  // A missing entry returns 0 with a null result, so it and an error both give nullptr.
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) != 0) return nullptr;
  return result;
}

void UserDatabase::useEntryWithHome(std::optional<std::string> home) {
  storeOverride(std::make_shared<const Override>(Override{false, std::move(home), {}}));
}

void UserDatabase::useHomeLookup(std::function<std::optional<std::string>()> lookup) {
  storeOverride(std::make_shared<const Override>(Override{false, {}, std::move(lookup)}));
}

void UserDatabase::useNoEntry() {
  storeOverride(std::make_shared<const Override>(Override{true, {}, {}}));
}

std::function<void()> UserDatabase::saveState() {
  // A captured null pointer restores the system lookup.
  return [saved = loadOverride()] { storeOverride(saved); };
}

void UserDatabase::useSystem() {
  storeOverride(nullptr);
}

}  // namespace posix
