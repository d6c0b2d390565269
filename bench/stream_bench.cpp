// The viewer's own cost of streaming a document: the whole program with no
// real terminal behind it. On the headless host; and on the terminal host
// over a pseudo-terminal whose far side only drains, so that the keyboard
// is polled through the terminal host's own poll path and frames are
// rendered and written as on a terminal. Each run checks the screen at the
// end against the document's last lines.
// --benchmark_min_time=0 --short (first argument) streams 256 KiB once, for the tests.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "hosts/headless/headless_host.h"
#include "hosts/terminal/terminal_host.h"
#include "viewer/viewer.h"

namespace {

using namespace qx;

bool Short = false;
// A check failed: the program exits 1.
bool Failed = false;
const std::string Prompt = "  Press any key to continue...";

// The document's lines (without line ends) and its folder, made once.
struct Document {
  std::filesystem::path Dir;
  std::vector<std::string> Lines;
  size_t Bytes = 0;

  explicit Document(size_t size) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-stream-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    Dir = pattern;
    std::ofstream doc(Dir / "main.kvr", std::ios::binary);
    for (size_t n = 0; Bytes < size; ++n) {
      std::string line = "  Line " + std::to_string(n) + " of the document, with some \xB3\xB0\xB1\xB2 art in it" +
                         (n % 3 == 0 ? ", \xC9\xCD\xBB caf\x82." : ".");
      doc << line << "\r\n";
      Bytes += line.size() + 2;
      Lines.push_back(std::move(line));
    }
    std::ofstream(Dir / "control.kvr", std::ios::binary) << "benchmark\r\n";
  }
  ~Document() {
    if (!Dir.empty()) std::filesystem::remove_all(Dir);
  }
};

Document& TheDocument() {
  static Document d(Short ? size_t{256} << 10 : size_t{4} << 20);
  return d;
}

std::string RowOf(const ScreenModel& screen, int row) {
  std::string text;
  for (int c = 0; c < ScreenColumns; ++c) text += static_cast<char>(screen.Char(row, c));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The end of the stream: the document's last lines down to the view area's
// second last row, a blank row, the prompt.
bool FinalScreenRight(const ScreenModel& screen, const std::vector<std::string>& lines) {
  if (RowOf(screen, 23) != Prompt || !RowOf(screen, 22).empty()) return false;
  for (int r = 21, k = static_cast<int>(lines.size()) - 1; r >= 2 && k >= 0; --r, --k)
    if (RowOf(screen, r) != lines[static_cast<size_t>(k)]) return false;
  return true;
}

struct InDirectory {
  std::filesystem::path previous = std::filesystem::current_path();
  explicit InDirectory(const std::filesystem::path& dir) { std::filesystem::current_path(dir); }
  ~InDirectory() { std::filesystem::current_path(previous); }
};

void StreamHeadless(benchmark::State& state) {
  Document& doc = TheDocument();
  if (doc.Dir.empty()) return state.SkipWithError("no scratch directory");
  InDirectory here(doc.Dir);
  for (auto _ : state) {
    ScreenModel screen;
    HeadlessHost host(screen);
    host.Press(' ');
    host.KeepScreensAtWaits(true);
    Machine m(screen, host);
    m.Run();
    // The end prompt was the one wait: the screen as it was then.
    benchmark::DoNotOptimize(screen.Cells.data());
    if (host.ScreensAtWaits().size() != 1 || !FinalScreenRight(host.ScreensAtWaits()[0], doc.Lines)) {
      Failed = true;
      return state.SkipWithError("the screen at the end of the stream is wrong");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.Bytes));
}
BENCHMARK(StreamHeadless)->Unit(benchmark::kMillisecond);

// A pseudo-terminal as standard input and output, its far side drained by
// a thread that answers the end prompt with a space. Before it answers it
// copies the screen model (qx waits for the key meanwhile, touching nothing).
struct DrainedTerminal {
  int master = -1, slave = -1, savedIn = -1, savedOut = -1;
  std::atomic<bool> stop{false};
  std::atomic<const ScreenModel*> screen{nullptr};
  ScreenModel atPrompt;
  std::atomic<int> prompts{0};
  std::thread drain;

  DrainedTerminal() {
    winsize size{};
    size.ws_row = ScreenRows;
    size.ws_col = ScreenColumns;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return;
    std::fflush(stdout);
    savedIn = dup(STDIN_FILENO);
    savedOut = dup(STDOUT_FILENO);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    drain = std::thread([this] {
      char buf[65536];
      std::string tail;
      while (!stop) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) continue;
        tail.append(buf, static_cast<size_t>(n));
        if (tail.find("Press any key to continue...") != std::string::npos) {
          if (const ScreenModel* model = screen.load()) atPrompt = *model;
          ++prompts;
          ssize_t w = write(master, " ", 1);
          (void)w;
          tail.clear();
        }
        if (tail.size() > 64) tail.erase(0, tail.size() - 64);
      }
    });
  }
  ~DrainedTerminal() {
    if (master < 0) return;
    dup2(savedIn, STDIN_FILENO);
    dup2(savedOut, STDOUT_FILENO);
    stop = true;
    drain.join();
    close(savedIn);
    close(savedOut);
    close(slave);
    close(master);
  }
};

void StreamTerminalHost(benchmark::State& state) {
  Document& doc = TheDocument();
  if (doc.Dir.empty()) return state.SkipWithError("no scratch directory");
  InDirectory here(doc.Dir);
  setenv("TERM", "xterm", 1);
  DrainedTerminal terminal;
  if (terminal.master < 0) return state.SkipWithError("no pseudo-terminal");
  bool right = true;
  for (auto _ : state) {
    ScreenModel screen;
    std::string problem;
    auto host = TerminalHost::Open(screen, Charset::Utf8, problem);
    if (!host) {
      right = false;
      break;
    }
    terminal.prompts = 0;
    terminal.screen = &screen;
    Machine m(screen, *host);
    m.Run();
    host->Finish();
    terminal.screen = nullptr;
    benchmark::DoNotOptimize(screen.Cells.data());
    right = terminal.prompts == 1 && FinalScreenRight(terminal.atPrompt, doc.Lines);
    if (!right) break;
  }
  if (!right) {
    Failed = true;
    return state.SkipWithError("the terminal host's stream did not end at the document's last lines");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.Bytes));
}
BENCHMARK(StreamTerminalHost)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--short") == 0) {
    Short = true;
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return Failed ? 1 : 0;
}
