// The root of the object model: reference-counted objects, selectors and the dynamic `id` type.
#pragma once

#include <memory>
#include <string>

class NSObject {
 public:
  virtual ~NSObject() = default;
};

// Any object, or none. Senders of actions are passed this way.
using id = std::shared_ptr<NSObject>;

// A method name in the platform's selector form, for example "copyPaths:".
using SEL = std::string;
