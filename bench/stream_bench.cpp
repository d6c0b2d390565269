// The viewer's own cost of streaming a document: the whole program on the
// headless host, with no terminal behind it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "hosts/headless/headless_host.h"
#include "viewer/viewer.h"

namespace {

using namespace qx;

void StreamDocument(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  std::string pattern = (std::filesystem::temp_directory_path() / "qx-stream-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return state.SkipWithError("no scratch directory");
  const std::filesystem::path dir = pattern;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  {
    std::ofstream doc("main.kvr", std::ios::binary);
    std::string line;
    for (size_t written = 0, n = 0; written < size; ++n, written += line.size()) {
      line = "  Line " + std::to_string(n) + " of the document, with some \xB3\xB0\xB1\xB2 art in it.\r\n";
      doc << line;
    }
    std::ofstream("control.kvr", std::ios::binary) << "benchmark\r\n";
  }
  for (auto _ : state) {
    ScreenModel screen;
    HeadlessHost host(screen);
    host.Press(' ');
    Machine m(screen, host);
    try {
      m.View.Run();
    } catch (const ProgramStop&) {
    }
    benchmark::DoNotOptimize(screen.Cells.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
}
BENCHMARK(StreamDocument)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
