// The paths of one copy: POSIX paths, one per item, in the order the source gave them, each passed
// through normalise. A copy never sorts the list or removes duplicates from it.
//
// A list made from a selection shares the selection's URLs (the host's immutable list) and reads
// each URL's path, normalised, when asked, so a million items cost neither a copy of their paths
// nor a string each. Paths from elsewhere (Finder's script, the targeted folder) are held as
// strings, after those of the URLs.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/NSURL.h"
#include "text/PathText.h"

class PathList {
 public:
  PathList() = default;
  PathList(std::initializer_list<std::string> paths) : owned_(paths) {}
  PathList(std::size_t count, const std::string& path) : owned_(count, path) {}
  explicit PathList(std::vector<std::string> paths) : owned_(std::move(paths)) {}
  // The paths of the URLs, each through normalise.
  static PathList ofURLs(NSURLArray urls);

  // Appends a path that has been through normalise.
  void push_back(std::string path) { owned_.push_back(std::move(path)); }
  void reserve(std::size_t count) { owned_.reserve(count); }

  std::size_t size() const { return (urls_ ? urls_->size() : 0) + owned_.size(); }
  bool empty() const { return size() == 0; }
  // Valid as long as the list lives.
  std::string_view operator[](std::size_t index) const {
    std::size_t shared = urls_ ? urls_->size() : 0;
    if (index < shared) return normalise((*urls_)[index].path());
    return owned_[index - shared];
  }
  std::string_view front() const { return (*this)[0]; }
  // Asks the processor for the bytes of the path at `index` ahead of reading it, when there is one:
  // for reading a long list in order without waiting on each path.
  void prefetch(std::size_t index) const {
    if (urls_ && index < urls_->size()) {
      std::string_view path = (*urls_)[index].path();
      if (!path.empty()) {
        prefetchByte(path.data());
        prefetchByte(path.data() + path.size() - 1);  // the last byte, which normalise reads
      }
    }
  }
  // At least the bytes of all the paths together, found without reading them.
  std::size_t byteCountUpperBound() const;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    const_iterator(const PathList* list, std::size_t index) : list_(list), index_(index) {}
    std::string_view operator*() const { return (*list_)[index_]; }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++index_;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.index_ == b.index_;
    }

   private:
    const PathList* list_ = nullptr;
    std::size_t index_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  static void prefetchByte(const char* byte) {
#if defined(__x86_64__) && defined(__GNUC__)
    // g++ 12 drops a __builtin_prefetch behind the bounds test above.
    asm volatile("prefetcht0 %0" : : "m"(*byte));
#else
    __builtin_prefetch(byte);
#endif
  }

  NSURLArray urls_;
  std::vector<std::string> owned_;
};
