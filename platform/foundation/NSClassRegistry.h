// The runtime's class registry: classes registered under their plain names, found and
// instantiated by name, as a host finds an extension's principal class.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSObject.h"

struct Class {
  std::string name;
  std::function<std::shared_ptr<NSObject>()> make;
};

// The class registered under the name, or nothing.
std::optional<Class> NSClassFromString(const std::string& name);

void NSRegisterClass(const std::string& name, std::function<std::shared_ptr<NSObject>()> make);

// Registers a default-constructible class under its plain C++ name when the program starts.
#define NS_REGISTER_CLASS(Type)                                                                   \
  namespace {                                                                                     \
  [[maybe_unused]] const bool registered##Type = [] {                                             \
    NSRegisterClass(#Type,                                                                        \
                    [] { return std::static_pointer_cast<NSObject>(std::make_shared<Type>()); }); \
    return true;                                                                                  \
  }();                                                                                            \
  }
