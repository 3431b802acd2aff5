// The copy text: formatting each style, normalise and shellQuote.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/BenchSupport.h"
#include "text/CopyStyle.h"
#include "text/PathText.h"

namespace {

// 100,000 typical paths, as a selection's file URLs, through normalise, then formatted in one
// style (the argument: its row).
void BM_NormaliseAndFormat100k(benchmark::State& state) {
  const CopyStyle::Row& row = CopyStyle::rows()[static_cast<std::size_t>(state.range(0))];
  CopyStyle style = row.style;
  auto urls = std::make_shared<std::vector<NSURL>>();
  for (const std::string& path : typicalPaths(100000)) {
    urls->push_back(NSURL::fileURLWithPath(path, false));
  }
  long faults = pageFaults();
  for (auto _ : state) {
    PathList paths = PathList::ofURLs(urls);
    std::string text = style.format(paths);
    benchmark::DoNotOptimize(text.data());
    state.PauseTiming();  // freeing the text is not part of the work
    text = std::string();
    state.ResumeTiming();
  }
  state.counters["page_faults"] = benchmark::Counter(static_cast<double>(pageFaults() - faults),
                                                     benchmark::Counter::kAvgIterations);
  state.SetLabel(row.name);
}
BENCHMARK(BM_NormaliseAndFormat100k)
    ->DenseRange(0, static_cast<int>(CopyStyle::rows().size()) - 1)
    ->Unit(benchmark::kMillisecond);

// normalise on a path that does not end in "/": the same cost for 10 and 10,000 bytes.
void BM_NormaliseNoSlash(benchmark::State& state) {
  std::string path(static_cast<std::size_t>(state.range(0)), 'a');
  path.front() = '/';
  for (auto _ : state) benchmark::DoNotOptimize(normalise(path).data());
}
BENCHMARK(BM_NormaliseNoSlash)->Arg(10)->Arg(10000);

// normalise on a folder path ending in "/", which asks ICU for the last character.
void BM_NormaliseTrailingSlash(benchmark::State& state) {
  const std::string folder = "/Users/alexandra/Documents/Projects/Trovik/";
  for (auto _ : state) benchmark::DoNotOptimize(normalise(folder));
}
BENCHMARK(BM_NormaliseTrailingSlash);

void BM_ShellQuote(benchmark::State& state) {
  std::string path = state.range(0) ? "/Users/alexandra/Desktop/it's done.txt"
                                    : "/Users/alexandra/Desktop/report-final.pdf";
  for (auto _ : state) benchmark::DoNotOptimize(shellQuote(path));
  state.SetLabel(state.range(0) ? "quoted" : "safe");
}
BENCHMARK(BM_ShellQuote)->Arg(0)->Arg(1);

// What the extension's work is measured against: copying the same bytes once.
void BM_MemcpyOfTheShellText(benchmark::State& state) {
  PathList paths(typicalPaths(static_cast<std::size_t>(state.range(0))));
  std::string text = CopyStyle(CopyStyle::shell).format(paths);
  std::string copy(text.size(), '\0');
  long faults = pageFaults();
  for (auto _ : state) {
    std::memcpy(copy.data(), text.data(), text.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["page_faults"] = benchmark::Counter(static_cast<double>(pageFaults() - faults),
                                                     benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MemcpyOfTheShellText)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
