// Immutable sets of indexes, and enumerating them, one index after another or concurrently.
//
// A concurrent enumeration runs the block for the indexes on the calling thread and on the
// process's worker threads at once, in no set order, and returns when every call has returned,
// as the platform's does on its global concurrent queue. The workers are started on the first
// concurrent enumeration of more than one index, one fewer than the cores the process may run on
// (at most seven), and live as long as the process.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/foundation/NSString.h"

using NSEnumerationOptions = unsigned;
inline constexpr NSEnumerationOptions NSEnumerationConcurrent = 1u << 0;
inline constexpr NSEnumerationOptions NSEnumerationReverse = 1u << 1;

class NSIndexSet {
 public:
  NSIndexSet() = default;
  static NSIndexSet indexSetWithIndexesInRange(NSRange range) { return NSIndexSet(range); }

  std::size_t count() const { return range_.length; }
  std::size_t firstIndex() const { return range_.location; }

  // Calls `block` with each index, and a flag it may set to ask that no further index be
  // enumerated (indexes already under way concurrently still finish). Without
  // NSEnumerationConcurrent the indexes come in ascending order, or descending with
  // NSEnumerationReverse, on the calling thread; with it, NSEnumerationReverse is ignored. What a
  // block throws stops the enumeration and is thrown here once every call under way has returned
  // (the first, when several threw).
  void enumerateIndexesWithOptions(NSEnumerationOptions options,
                                   const std::function<void(std::size_t, bool* stop)>& block) const;

 private:
  explicit NSIndexSet(NSRange range) : range_(range) {}
  NSRange range_;
};
