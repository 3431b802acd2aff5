// The extension's hot paths: a settings query, a contextual menu, one HUD, the toolbar image, and
// a whole copy from the host's call to the pasteboard text.
#include <benchmark/benchmark.h>

#include <algorithm>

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
