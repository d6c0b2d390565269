// Micro benchmarks of the window stack: a full-screen framed window opened
// and closed, and a whole screen of cells saved and restored.
#include <benchmark/benchmark.h>

#include <array>

#include "hosts/headless/headless_host.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "windows/screen_cells.h"
#include "windows/window_stack.h"

namespace {

using namespace qx;

void OpenCloseFullScreenWindow(benchmark::State& state) {
  ScreenModel screen;
  HeadlessHost host(screen);
  Console con(screen, host);
  Runtime rt{host};
  WindowStack windows(con, rt, screen);
  windows.InitWindows(15, 1);
  for (auto _ : state) {
    windows.OpenWindow(1, 1, 80, 25, 15, 4, 3);
    windows.CloseWindow();
    benchmark::DoNotOptimize(screen.Cells.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(OpenCloseFullScreenWindow);

void SaveRestoreWholeScreen(benchmark::State& state) {
  ScreenModel screen;
  std::array<uint8_t, ScreenBytes> buffer{};
  for (auto _ : state) {
    uint8_t* p = buffer.data();
    for (uint8_t row = 0; row < ScreenRows; ++row, p += 160) SaveRow(screen, 0, row, 80, p);
    p = buffer.data();
    for (uint8_t row = 0; row < ScreenRows; ++row, p += 160) RestoreRow(screen, 0, row, 80, p);
    benchmark::DoNotOptimize(screen.Cells.data());
  }
  state.SetBytesProcessed(state.iterations() * ScreenBytes * 2);
}
BENCHMARK(SaveRestoreWholeScreen);

}  // namespace
