// The value model shared by property lists, user-info dictionaries and script error dictionaries:
// NSNumber (boolean, integer, real), NSString, NSData, NSDate, NSArray and NSDictionary, and the
// archiver's UID, which only the binary property-list encoding carries.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/NSData.h"

// Seconds since 2001-01-01 00:00:00 UTC, the platform's reference date.
struct NSDate {
  double timeIntervalSinceReferenceDate = 0;
  friend bool operator==(const NSDate&, const NSDate&) = default;
};

// An object reference of a keyed archive, kept so that a file holding one is carried over as it is.
struct CFKeyedArchiverUID {
  std::uint64_t value = 0;
  friend bool operator==(const CFKeyedArchiverUID&, const CFKeyedArchiverUID&) = default;
};

class PlistValue;
using NSArray = std::vector<PlistValue>;
using NSDictionary = std::map<std::string, PlistValue>;

class PlistValue {
 public:
  // Integers span -2^63 .. 2^64-1: std::int64_t holds every one that fits, std::uint64_t only
  // those above 2^63-1, so that each number has one form.
  using Storage = std::variant<bool, std::int64_t, std::uint64_t, double, std::string, NSData,
                               NSDate, CFKeyedArchiverUID, NSArray, NSDictionary>;

  PlistValue() : storage_(NSDictionary{}) {}
  PlistValue(bool v) : storage_(v) {}
  PlistValue(int v) : storage_(std::int64_t{v}) {}
  PlistValue(std::int64_t v) : storage_(v) {}
  PlistValue(std::uint64_t v);
  PlistValue(double v) : storage_(v) {}
  PlistValue(const char* v) : storage_(std::string(v)) {}
  PlistValue(std::string v) : storage_(std::move(v)) {}
  PlistValue(NSData v) : storage_(std::move(v)) {}
  PlistValue(NSDate v) : storage_(v) {}
  PlistValue(CFKeyedArchiverUID v) : storage_(v) {}
  PlistValue(NSArray v) : storage_(std::move(v)) {}
  PlistValue(NSDictionary v) : storage_(std::move(v)) {}

  const Storage& storage() const { return storage_; }

  template <class T>
  const T* get() const {
    return std::get_if<T>(&storage_);
  }
  const NSDictionary* dictionaryValue() const { return get<NSDictionary>(); }
  const std::string* stringValue() const { return get<std::string>(); }

  // The value as an integer: a whole number, or a real that holds a whole number exactly.
  std::optional<std::int64_t> integerValue() const;

  // The value bridged to a boolean the way the platform bridges NSNumber: a boolean as it stands,
  // and a number only when it is exactly 0 or 1. Everything else is not a boolean.
  std::optional<bool> boolValue() const;

  friend bool operator==(const PlistValue&, const PlistValue&) = default;

 private:
  Storage storage_;
};
