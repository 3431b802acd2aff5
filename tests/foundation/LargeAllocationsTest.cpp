// Large blocks come from pages of their own and small ones from malloc: whichever way a block
// came, it holds what was written and is freed by delete, in any order and any number at once.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(LargeAllocations, BlocksOfEverySizeKeepTheirBytesAndFreeInAnyOrder) {
  // Sizes on both sides of 16 MiB, more large blocks alive at once (70) than the allocator keeps
  // track of (those beyond it come from malloc), freed in a shuffled order, then all again.
  const std::size_t sizes[] = {std::size_t{16} << 20, 1, (std::size_t{33} << 20) + 7,
                               (std::size_t{16} << 20) - 1};
  for (int round = 0; round < 2; ++round) {
    std::vector<std::unique_ptr<char[]>> blocks;
    std::vector<std::size_t> lengths;
    for (int k = 0; k < 140; ++k) {
      std::size_t length = sizes[static_cast<std::size_t>(k) % std::size(sizes)];
      blocks.emplace_back(new char[length]);
      lengths.push_back(length);
      blocks.back()[length - 1] = static_cast<char>(k + 1);  // the last and first byte carry k
      blocks.back()[0] = static_cast<char>(k);
    }
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      ASSERT_EQ(blocks[k][0], static_cast<char>(k)) << k;
      if (lengths[k] > 1) {
        ASSERT_EQ(blocks[k][lengths[k] - 1], static_cast<char>(k + 1)) << k;
      }
    }
    for (std::size_t k = 0; k < blocks.size(); ++k) blocks[(k * 37) % blocks.size()].reset();
  }
  // A string that grows through the threshold keeps every byte it was given.
  std::string text;
  for (int k = 0; text.size() < (std::size_t{40} << 20); ++k) text += std::to_string(k) + ' ';
  std::string copy = text;
  EXPECT_EQ(copy, text);
  EXPECT_EQ(text.substr(0, 6), "0 1 2 ");
}

// A large block is made to be filled, so it comes faulted in whole: every page is in memory before
// its first byte is written (on Linux 5.14 and later, which can be asked to fault a range in).
TEST(LargeAllocations, ALargeBlockIsInMemoryBeforeItIsWritten) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizer builds keep their own allocator";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "sanitizer builds keep their own allocator";
#endif
#endif
  void* probe = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(probe, MAP_FAILED);
  bool canFaultIn = ::madvise(probe, 4096, MADV_POPULATE_WRITE) == 0;
  ::munmap(probe, 4096);
  if (!canFaultIn) GTEST_SKIP() << "this kernel cannot fault a range in";

  const std::size_t length = std::size_t{32} << 20;
  std::unique_ptr<char[]> block(new char[length]);
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident(length / page);
  ASSERT_EQ(::mincore(block.get(), length, resident.data()), 0);
  EXPECT_EQ(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }),
            static_cast<std::ptrdiff_t>(resident.size()));
  block[length - 1] = 1;  // and it is the caller's to write
}

}  // namespace
