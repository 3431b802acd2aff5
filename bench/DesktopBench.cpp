// Benchmarks of the gtk3-x11 backend, on the X display in DISPLAY (scripts/bench-desktop.sh runs
// them on a private Xvfb): showing the HUD as a real window.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "hud/HUD.h"
#include "platform/appkit/backend/Backends.h"
#include "platform/dispatch/Dispatch.h"

namespace {

// HUD.show on the desktop: building the panel, placing it, mapping its window and starting its
// fade. The first show (a window mapped once, GTK's first-use costs paid) is not timed; between
// shows the event loop runs, untimed, as it would between two copies.
void BM_HUDShowOnDesktop(benchmark::State& state) {
  std::string why;
  if (!appkit_backend::install("gtk3-x11", why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  auto hud = std::make_shared<HUD>();
  auto show = [&] {
    hud->show("checkmark.circle.fill", "Copied 2 Items (Shell)",
              "/Users/alexandra/Documents/report-final.pdf and more", 1.1);
  };
  show();
  DispatchQueue::main().runFor(0.05);
  for (auto _ : state) {
    show();
    state.PauseTiming();
    DispatchQueue::main().runFor(0.002);
    state.ResumeTiming();
  }
  DispatchQueue::main().runUntilIdle();
}
BENCHMARK(BM_HUDShowOnDesktop)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
