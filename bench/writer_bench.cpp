// Micro benchmark of the frame writer: the frame that opens an information
// box over a screen of text, and the one that closes it again, as the
// terminal host renders them (in UTF-8, 16 colours and true colour).
#include <benchmark/benchmark.h>

#include <string>

#include "hosts/headless/headless_host.h"
#include "hosts/terminal/terminal_writer.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "windows/window_stack.h"

namespace {

using namespace qx;

void RenderBoxOpenAndClose(benchmark::State& state) {
  const auto depth = static_cast<ColourDepth>(state.range(0));
  ScreenModel text;
  HeadlessHost host(text);
  Console con(text, host);
  con.SetForeground(15);
  for (int i = 0; i < 25 * 3; ++i) con.WriteText("text \xB3\xB0\xB1\xB2 of the document, caf\x82 ");
  ScreenModel boxed = text;
  {
    Console boxCon(boxed, host);
    Runtime rt{host};
    WindowStack windows(boxCon, rt, boxed);
    windows.InitWindows(15, 1);
    windows.OpenWindow(5, 6, 75, 20, 15, 4, 3);
    for (int row = 0; row < 12; ++row) boxCon.WriteText("    A line of the box, in white on red.\r\n");
  }
  TerminalWriter writer(depth, Charset::Utf8);
  std::string frame;
  writer.Render(text, frame);
  size_t bytes = 0;
  for (auto _ : state) {
    frame.clear();
    writer.Render(boxed, frame);
    bytes += frame.size();
    frame.clear();
    writer.Render(text, frame);
    bytes += frame.size();
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(state.iterations() * 2);
}
BENCHMARK(RenderBoxOpenAndClose)
    ->Arg(static_cast<int>(ColourDepth::Standard16))
    ->Arg(static_cast<int>(ColourDepth::TrueColour))
    ->Unit(benchmark::kMicrosecond);

}  // namespace
