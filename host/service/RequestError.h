// What a request to the service can fail with, as the D-Bus errors of its interface.
#pragma once

#include <stdexcept>
#include <string>

class RequestError : public std::runtime_error {
 public:
  enum Kind {
    InvalidArgument,  // a kind, id, path, size or type the service does not take
    UnknownMenu,      // a menu this caller never got, or one that was released or replaced
    Unavailable,      // the extension or the desktop cannot serve the request now
  };
  RequestError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }
  // The D-Bus error name.
  const char* name() const;

 private:
  Kind kind_;
};
