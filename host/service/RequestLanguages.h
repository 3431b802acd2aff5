// A request's texts in its caller's languages: while a scope lives, the extension's string lookups
// on the worker thread take the caller's preferred languages ("languages" of its context), and so
// do those the request queues on the main queue (a copy's panel texts), up to the scope's end. A
// caller that sent none gets the service's own. One request at a time (the worker's).
#pragma once

#include <optional>
#include <string>
#include <vector>

class RequestLanguages {
 public:
  explicit RequestLanguages(const std::optional<std::vector<std::string>>& languages);
  ~RequestLanguages();
  RequestLanguages(const RequestLanguages&) = delete;
  RequestLanguages& operator=(const RequestLanguages&) = delete;

 private:
  bool set_ = false;
};
