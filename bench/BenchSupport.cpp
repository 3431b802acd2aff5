/*
 * Makes repeatable inputs for benchmarks and samples the process's own memory figures from the
 * kernel. Paths depend only on their index, while the home is created on first use and shared by
 * later calls.
 */
#include "bench/BenchSupport.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include <cstdlib>
#include <filesystem>

std::vector<std::string> typicalPaths(std::size_t count) {
  static const char* folders[] = {"Documents/Projects",       "Desktop",   "Pictures/Holiday 2026",
                                  "Library/Mobile Documents", "Downloads", "Music/Caf\xC3\xA9"};
  static const char* names[] = {"report-final.pdf", "notes.md",
                                "it's done.txt",    "IMG_4021.HEIC",
                                "budget_2026.xlsx", "Screenshot 2026-12-01.png"};
  std::vector<std::string> paths;
  paths.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The folder changes with each item and the name every six; the index keeps paths distinct.
    // Item 7 gives "/Users/alexandra/Desktop/7-notes.md".
    paths.push_back("/Users/alexandra/" + std::string(folders[i % 6]) + "/" + std::to_string(i) +
                    "-" + names[(i / 6) % 6]);
  }
  return paths;
}

const std::string& benchHome() {
  static const std::string home = [] {
    std::string pattern = "/tmp/trovik-bench-XXXXXX";
    char* made = mkdtemp(pattern.data());
    std::string path = made ? made : "/tmp";
    // Keeps its own copy of the path, since `home` finishes construction later and is therefore
    // destroyed first.
    static struct Cleanup {
      std::string path;
      ~Cleanup() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
      }
    } cleanup{path};
    return path;
  }();
  return home;
}

long residentKilobytes() {
  long pages = 0, resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  // statm counts pages: with 4096-byte pages, 2500 resident give 10000. An unreadable file gives
  // 0.
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long pageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // A running total since process start, so callers subtract two readings.
  return usage.ru_minflt + usage.ru_majflt;
}
