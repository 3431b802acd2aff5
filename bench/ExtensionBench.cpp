// The extension's hot paths: a settings query, a contextual menu, one HUD, the toolbar image, and
// a whole copy from the host's call to the pasteboard text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>

#include "bench/BenchSupport.h"
#include "extension/FinderSync.h"
#include "hud/HUD.h"
#include "platform/appkit/AppKit.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Foundation.h"
#include "prefs/CopyPreferences.h"
#include "text/CopyStyle.h"

namespace {

void useBenchHome() {
  posix::UserDatabase::useEntryWithHome(benchHome());
  static bool written = [] {
    CopyPreferences::setDefaultCopyIsShell(true);
    return true;
  }();
  (void)written;
}

// User-database lookup, file read and parse.
void BM_SettingsQuery(benchmark::State& state) {
  useBenchHome();
  for (auto _ : state) benchmark::DoNotOptimize(CopyPreferences::defaultCopyIsShell());
}
BENCHMARK(BM_SettingsQuery)->Unit(benchmark::kMicrosecond);

// A binary property list whose objects (1-byte references) are given whole.
std::string binaryPlist(const std::vector<std::string>& objects, int offsetWidth) {
  std::string body = "bplist00";
  std::vector<std::size_t> offsets;
  for (const std::string& object : objects) {
    offsets.push_back(body.size());
    body += object;
  }
  std::size_t table = body.size();
  auto bigEndian = [&](std::uint64_t value, int width) {
    for (int k = width - 1; k >= 0; --k) body += static_cast<char>((value >> (8 * k)) & 0xFF);
  };
  for (std::size_t offset : offsets) bigEndian(offset, offsetWidth);
  body += std::string(6, '\0');
  body += static_cast<char>(offsetWidth);
  body += '\x01';
  bigEndian(objects.size(), 8);
  bigEndian(0, 8);
  bigEndian(table, 8);
  return body;
}

// "Billion laughs": the root holds the key (true) and a container whose 14 entries all refer to
// the next level, 24 levels deep: 14^24 values described in a few hundred bytes.
std::string laughs(bool dictionaries) {
  auto text = [](const std::string& s) {
    std::string object(1, static_cast<char>(0x50 | s.size()));
    object += s;
    return object;
  };
  std::vector<std::string> objects = {"",
                                      "\x5f\x10\x12"
                                      "defaultCopyIsShell",
                                      "\x09", text("laughs"), "\x10\x01"};
  const int fan = 14, levels = 24, keys = static_cast<int>(objects.size());
  for (int k = 0; k < fan; ++k) {
    std::string key = "k";
    key += std::to_string(k);
    objects.push_back(text(key));
  }
  const int first = static_cast<int>(objects.size());
  for (int level = 0; level < levels; ++level) {
    char below = static_cast<char>(level + 1 < levels ? first + level + 1 : 4);
    std::string object(1, static_cast<char>((dictionaries ? 0xD0 : 0xA0) | fan));
    for (int k = 0; k < fan && dictionaries; ++k) object += static_cast<char>(keys + k);
    object += std::string(fan, below);
    objects.push_back(object);
  }
  objects[0] = std::string("\xd2\x01\x03\x02") + static_cast<char>(first);
  return binaryPlist(objects, 2);
}

// A file just under the 4 MiB read bound, one array of references all to one string: as many
// values as a file of its size may build.
std::string flatSharing() {
  const std::size_t count = (std::size_t{4} << 20) - 200;
  std::string array = "\xaf\x12";
  for (int k = 3; k >= 0; --k) array += static_cast<char>((count >> (8 * k)) & 0xFF);
  array += std::string(count, '\x04');
  return binaryPlist({"\xd2\x01\x03\x02\x05",
                      "\x5f\x10\x12"
                      "defaultCopyIsShell",
                      "\x09",
                      "\x54"
                      "flat",
                      "\x51x", array},
                     4);
}

// A settings query of a hostile file beside an ordinary one, each in a home of its own: the
// ordinary file as the writer leaves it, two "billion laughs" files (shared arrays, shared
// dictionaries), and 4 MiB of references to one string. The first three answer at once; the
// last builds what its size allows and no more. The label gives the file's size and the answer.
void BM_SettingsQueryHostile(benchmark::State& state) {
  static const char* const kNames[] = {"ordinary", "laughs-arrays", "laughs-dictionaries",
                                       "4 MiB of shared references"};
  auto index = static_cast<std::size_t>(state.range(0));
  std::string home = benchHome() + "/hostile-" + std::to_string(index);
  posix::UserDatabase::useEntryWithHome(home);
  std::string contents;
  if (index == 0) {
    CopyPreferences::setDefaultCopyIsShell(true);
    contents = NSData::dataWithContentsOfURL(CopyPreferences::fileURL())->bytes;
  } else {
    contents = index == 3 ? flatSharing() : laughs(index == 2);
    std::filesystem::create_directories(home + "/Library/Application Support/Trovik");
    NSData{contents}.writeToURL(CopyPreferences::fileURL(), NSDataWritingAtomic);
  }
  bool answer = false;
  for (auto _ : state) benchmark::DoNotOptimize(answer = CopyPreferences::defaultCopyIsShell());
  state.SetLabel(std::string(kNames[index]) + ", " + std::to_string(contents.size()) +
                 " bytes, reads " + (answer ? "true" : "false"));
  posix::UserDatabase::useEntryWithHome(benchHome());
}
BENCHMARK(BM_SettingsQueryHostile)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_ContextualMenu(benchmark::State& state) {
  useBenchHome();
  auto extension = std::make_shared<FinderSync>();
  for (auto _ : state) {
    benchmark::DoNotOptimize(extension->menuForMenuKind(FIMenuKindContextualMenuForItems));
  }
}
BENCHMARK(BM_ContextualMenu)->Unit(benchmark::kMicrosecond);

// Building the panel, its views and its layout, placing it and starting its fade.
void BM_HUDShow(benchmark::State& state) {
  DispatchQueue::main().useVirtualClock();
  auto hud = std::make_shared<HUD>();
  long windows = NSWindow::liveWindowCount();
  int shown = 0;
  for (auto _ : state) {
    hud->show("checkmark.circle.fill", "Copied 2 Items (Shell)",
              "/Users/alexandra/Documents/report-final.pdf and more", 1.1);
    if (++shown % 256 == 0) {
      state.PauseTiming();
      DispatchQueue::main().runUntilIdle();
      state.ResumeTiming();
    }
  }
  DispatchQueue::main().runUntilIdle();
  hud.reset();
  state.counters["panels_left"] = static_cast<double>(NSWindow::liveWindowCount() - windows);
}
BENCHMARK(BM_HUDShow)->Unit(benchmark::kMicrosecond);

// One show with a detail of 40 MB (a path of that length): the label measures and draws only what
// it can show. The memory figure is how much the process grew, as a multiple of the detail.
void BM_HUDShowLongDetail(benchmark::State& state) {
  DispatchQueue::main().useVirtualClock();
  auto hud = std::make_shared<HUD>();
  const std::string detail = "/" + std::string(40u << 20, 'x') + " and more";
  long most = 0;
  for (auto _ : state) {
    long before = residentKilobytes();
    hud->show("checkmark.circle.fill", "Copied 2 Items", detail, 1.1);
    state.PauseTiming();
    most = std::max(most, residentKilobytes() - before);  // the panel holds its detail
    DispatchQueue::main().runUntilIdle();
    state.ResumeTiming();
  }
  state.counters["growth_x_detail"] =
      static_cast<double>(most) * 1024 / static_cast<double>(detail.size());
}
BENCHMARK(BM_HUDShowLongDetail)->Unit(benchmark::kMillisecond);

void BM_ToolbarImageFirstBuild(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(FinderSync::makeToolbarImage());
}
BENCHMARK(BM_ToolbarImageFirstBuild)->Unit(benchmark::kMicrosecond);

// The host's call with the selection, through the queued block, to the pasteboard text.
void BM_CopyFromHostCallToPasteboard(benchmark::State& state) {
  useBenchHome();
  DispatchQueue::main().useVirtualClock();
  std::vector<std::string> paths = typicalPaths(static_cast<std::size_t>(state.range(0)));
  FIFinderSyncRequest request;
  auto urls = std::make_shared<std::vector<NSURL>>();
  urls->reserve(paths.size());
  for (const std::string& path : paths) urls->push_back(NSURL::fileURLWithPath(path, false));
  request.selectedItemURLs = std::move(urls);
  auto extension = std::make_shared<FinderSync>();
  std::size_t bytes = 0;
  long faults = pageFaults();
  for (auto _ : state) {
    state.PauseTiming();
    FIFinderSyncController::beginRequest(request);  // the host's request, made before its call
    state.ResumeTiming();
    extension->performSelector("copyShell:", nullptr);
    DispatchQueue::main().runFor(0);  // the queued copy; the HUD's dismissal stays queued
    state.PauseTiming();
    FIFinderSyncController::endRequest();
    bytes = NSPasteboard::generalPasteboard()->sharedStringForType(NSPasteboardTypeString)->size();
    DispatchQueue::main().runUntilIdle();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["page_faults"] = benchmark::Counter(static_cast<double>(pageFaults() - faults),
                                                     benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CopyFromHostCallToPasteboard)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
