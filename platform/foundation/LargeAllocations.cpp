// Large blocks get pages of their own, as the platform's allocator gives them: a block of 16 MiB
// or more (a copy's text, the URLs of a large selection, a selection read whole) is mapped by
// itself, aligned to 2 MiB, and freeing it returns it to the system at once. Smaller blocks come
// from malloc as before. This replaces the global operator new and delete of every program that
// links the foundation library; sanitizer builds keep their own allocator.
//
// Blocks this large are made at the size they are filled to, so each is faulted in whole by one
// call when it is made, not by a trap at each of its pages. Which pages: a 2 MiB page, where the
// system has one ready, costs a twentieth of what its 512 small pages cost; but on a virtual
// machine that hands its free memory back to the host a moment after it is freed (a few seconds
// of idle are enough), a 2 MiB page has to be taken back first and costs some seven times as much
// as the small pages, which come from memory the guest still holds. Nothing tells the two apart
// beforehand, so a block is faulted in a large page at a time, each timed: from the first that
// took over a millisecond (its small pages would have taken some 0.6 ms), the rest of the block
// takes small pages, and so do the blocks made in the next second, which would find the system
// as it was. Small pages are faulted in by up to four threads at once, each its own part of the
// block: the kernel makes each page ready on the thread that asks, so four take a quarter of the
// time (more than four contend for its lists of free pages: eight took twice as long as four).
// The threads are the process's workers, made once: a thread made for the part would cost its
// making, and its first allocation would wait for the other parts' fault-ins to finish.
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <new>

#include "platform/foundation/NSIndexSet.h"
#include "platform/foundation/NSProcessInfo.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TROVIK_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define TROVIK_OWN_ALLOCATOR 1
#endif
#endif

#if !defined(TROVIK_OWN_ALLOCATOR)

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLargeBlock = std::size_t{16} << 20;

// The mapped blocks alive, by start. A block's start is 2 MiB-aligned, which malloc's blocks
// (16 bytes past a chunk header) almost never are: only such a pointer is looked up on delete.
struct Block {
  void* start = nullptr;
  std::size_t length = 0;
};
constexpr int kSlots = 64;
Block blocks[kSlots];
std::mutex blocksLock;

// What faulting in one 2 MiB page may cost before the rest of its block takes small pages: its 512
// small pages cost some 0.6 ms here, a large page ready in memory 0.05 ms, one taken back from
// the host 4 ms. After one that cost more, blocks take small pages for kSmallPagesFor.
constexpr auto kSlowLargePage = std::chrono::microseconds(1000);
constexpr auto kSmallPagesFor = std::chrono::seconds(1);
// Until when blocks take small pages without trying a large one, on the steady clock.
std::atomic<std::chrono::steady_clock::rep> smallPagesUntil{0};

// The threads that fault in small pages at once, the caller among them, and the least each takes
// on.
constexpr std::size_t kFaultThreads = 4;
constexpr std::size_t kLeastPerThread = std::size_t{8} << 20;

// Faults in [start, start + length) on small pages, in up to kFaultThreads parts at once, on the
// caller and the process's workers (the concurrent enumeration of index sets, which allocates
// nothing while it hands out the parts).
void faultInSmallPages(char* start, std::size_t length) {
  ::madvise(start, length, MADV_NOHUGEPAGE);
  std::size_t parts = std::min({kFaultThreads, NSProcessInfo::processInfo().activeProcessorCount(),
                                std::max<std::size_t>(1, length / kLeastPerThread)});
  // Parts of whole 2 MiB, so that no two threads fault in the same page table's pages.
  std::size_t part = ((length / parts) + kHugePage - 1) & ~(kHugePage - 1);
  NSIndexSet::indexSetWithIndexesInRange({0, parts})
      .enumerateIndexesWithOptions(NSEnumerationConcurrent, [=](std::size_t k, bool*) {
        std::size_t at = std::min(length, k * part);
        ::madvise(start + at, std::min(part, length - at), MADV_POPULATE_WRITE);
      });
}

// Faults in the block, 2 MiB-aligned, a large page at a time while they come cheap, and the rest
// on small pages from the first one that does not (see the top of this file). A system without
// these advice values (before Linux 5.14) refuses them, and the block is faulted in page by page
// as it is written.
void faultIn(char* block, std::size_t length) {
  using Clock = std::chrono::steady_clock;
  char* const end = block + length;
  char* at = block;
  if (Clock::now().time_since_epoch().count() >= smallPagesUntil.load()) {
    ::madvise(block, length, MADV_HUGEPAGE);
    for (; at < end; at += kHugePage) {
      auto start = Clock::now();
      if (::madvise(at, kHugePage, MADV_POPULATE_WRITE) != 0) return;
      auto now = Clock::now();
      if (now - start > kSlowLargePage) {
        smallPagesUntil.store((now + kSmallPagesFor).time_since_epoch().count());
        at += kHugePage;
        break;
      }
    }
  }
  if (at < end) faultInSmallPages(at, static_cast<std::size_t>(end - at));
}

void* mapLarge(std::size_t size) {
  std::size_t length = (size + kHugePage - 1) & ~(kHugePage - 1);
  if (length < size) return nullptr;  // wrapped around
  // Map 2 MiB more than needed and trim both ends, so the block starts on a huge-page boundary.
  void* raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  auto rawStart = reinterpret_cast<std::uintptr_t>(raw);
  std::uintptr_t start = (rawStart + kHugePage - 1) & ~(kHugePage - 1);
  std::uintptr_t end = start + length, rawEnd = rawStart + length + kHugePage;
  if (start > rawStart) ::munmap(raw, start - rawStart);
  if (rawEnd > end) ::munmap(reinterpret_cast<void*>(end), rawEnd - end);
  void* block = reinterpret_cast<void*>(start);
  {
    std::lock_guard<std::mutex> guard(blocksLock);
    Block* free = std::find_if(std::begin(blocks), std::end(blocks),
                               [](const Block& slot) { return !slot.start; });
    if (free == std::end(blocks)) {
      ::munmap(block, length);  // every slot taken: malloc serves it
      return nullptr;
    }
    *free = {block, length};
  }
  faultIn(static_cast<char*>(block), length);
  return block;
}

// Unmaps the block when it is one of ours.
bool unmapLarge(void* pointer) {
  if ((reinterpret_cast<std::uintptr_t>(pointer) & (kHugePage - 1)) != 0) return false;
  Block found;
  {
    std::lock_guard<std::mutex> guard(blocksLock);
    for (Block& slot : blocks) {
      if (slot.start == pointer) {
        found = slot;
        slot = {};
        break;
      }
    }
  }
  if (!found.start) return false;
  ::munmap(found.start, found.length);
  return true;
}

void* allocate(std::size_t size) {
  if (size >= kLargeBlock) {
    if (void* block = mapLarge(size)) return block;
  }
  return std::malloc(size ? size : 1);
}

void* allocateOrThrow(std::size_t size) {
  void* block = allocate(size);
  while (!block) {
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
    block = allocate(size);
  }
  return block;
}

void release(void* pointer) noexcept {
  if (pointer && !unmapLarge(pointer)) std::free(pointer);
}

}  // namespace

void* operator new(std::size_t size) {
  return allocateOrThrow(size);
}
void* operator new[](std::size_t size) {
  return allocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocateOrThrow(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocateOrThrow(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* pointer) noexcept {
  release(pointer);
}
void operator delete[](void* pointer) noexcept {
  release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
  release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  release(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
  release(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
  release(pointer);
}

#endif
