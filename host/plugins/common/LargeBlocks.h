// Room for a large selection kept with a menu (100,000 files: a megabyte or so) in pages of its
// own, aligned to 2 MiB and marked for transparent huge pages, which the system's default mode
// ("madvise") grants only to memory so marked. A menu then takes a page fault or two for it
// instead of hundreds, on the file manager's main thread; where freed memory goes back to a
// virtual machine's host, each fresh small page costs tens of microseconds. The block is unmapped
// when the selection goes. Smaller selections come from the usual allocator.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace trovik_plugin {

namespace large_blocks {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kThreshold = std::size_t{512} << 10;

inline std::size_t mappedLength(std::size_t bytes) {
  return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

// A block of `length` (a multiple of 2 MiB) that starts on a 2 MiB boundary: 2 MiB more is mapped
// and both ends trimmed.
inline void* map(std::size_t length) {
  void* raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  auto rawStart = reinterpret_cast<std::uintptr_t>(raw);
  std::uintptr_t start = (rawStart + kHugePage - 1) & ~(kHugePage - 1);
  std::uintptr_t end = start + length, rawEnd = rawStart + length + kHugePage;
  if (start > rawStart) ::munmap(raw, start - rawStart);
  if (rawEnd > end) ::munmap(reinterpret_cast<void*>(end), rawEnd - end);
  void* block = reinterpret_cast<void*>(start);
  ::madvise(block, length, MADV_HUGEPAGE);
  return block;
}

}  // namespace large_blocks

// An allocator for std::vector: a block of kThreshold bytes or more is always mapped (no fallback,
// so that its size alone says how to free it).
template <class T>
struct LargeBlockAllocator {
  using value_type = T;
  LargeBlockAllocator() = default;
  template <class U>
  LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > (std::size_t(-1) - 2 * large_blocks::kHugePage) / sizeof(T)) {
      throw std::bad_array_new_length();
    }
    const std::size_t bytes = n * sizeof(T);
    if (bytes < large_blocks::kThreshold) return std::allocator<T>().allocate(n);
    return static_cast<T*>(large_blocks::map(large_blocks::mappedLength(bytes)));
  }
  void deallocate(T* block, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < large_blocks::kThreshold) return std::allocator<T>().deallocate(block, n);
    ::munmap(block, large_blocks::mappedLength(bytes));
  }
  template <class U>
  bool operator==(const LargeBlockAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace trovik_plugin
