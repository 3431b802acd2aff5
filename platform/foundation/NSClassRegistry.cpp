/*
 * Maps names to classes under one mutex; a lookup returns a copy, so an object is made without
 * holding the lock.
 */
#include "platform/foundation/NSClassRegistry.h"

#include <map>
#include <mutex>

namespace {

// Function-local statics are built on first use, so registrations that run during static
// initialization elsewhere find them ready.
std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, Class>& registry() {
  static std::map<std::string, Class> classes;
  return classes;
}

}  // namespace

std::optional<Class> NSClassFromString(const std::string& name) {
  std::lock_guard lock(registryMutex());
  auto it = registry().find(name);
  if (it == registry().end()) return std::nullopt;
  return it->second;
}

void NSRegisterClass(const std::string& name, std::function<std::shared_ptr<NSObject>()> make) {
  std::lock_guard lock(registryMutex());
  // Registering a name again replaces the earlier class.
  registry()[name] = Class{name, std::move(make)};
}
