// QX measured in a pseudo-terminal whose far side is libvterm, beside cat
// through the same terminal: streaming, key latency, idle CPU, memory and
// start-up. Prints a Markdown report.
// Usage: terminal_bench [stream|stream-ascii|keys|idle|memory|start]...
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "hosts/glyphs/cp437.h"
#include "support/pty_session.h"

namespace {

using qx::test::PtyOptions;
using qx::test::PtySession;
using qx::test::VTermScreenView;
namespace fs = std::filesystem;

const std::string Prompt = "Press any key to continue...";

double NowSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// CPU seconds of waited-for descendants so far.
double ChildrenCpu() {
  rusage ru;
  getrusage(RUSAGE_CHILDREN, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

// Nanoseconds a running process has been on a CPU.
double ProcessCpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  in >> ns;
  return ns * 1e-9;
}

long PeakRssKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A document line: text with some box-drawing and shade characters.
std::string Line(size_t n) {
  static const char* words[] = {"newsletter", "modem", "board", "sysop", "caller", "upload", "issue", "Korvane"};
  std::string line = "  ";
  for (size_t i = 0; line.size() < 40 + (n * 7) % 36; ++i) {
    line += words[(n + i * 3) % 8];
    line += (n + i) % 9 == 0 ? " \xB3\xB0\xB1\xB2 " : " ";
  }
  return line + "\r\n";
}

std::string Document(size_t bytes) {
  std::string doc;
  doc.reserve(bytes + 100);
  for (size_t n = 0; doc.size() < bytes; ++n) doc += Line(n);
  return doc;
}

std::string ToUtf8(const std::string& cp437) {
  std::string out;
  out.reserve(cp437.size() * 2);
  for (unsigned char c : cp437) {
    if (c == '\r' || c == '\n') {
      out += static_cast<char>(c);
      continue;
    }
    const qx::Utf8Glyph& g = qx::Cp437Utf8[c];
    out.append(g.Bytes, g.Length);
  }
  return out;
}

struct Dir {
  fs::path path;
  Dir() {
    std::string pattern = (fs::temp_directory_path() / "qx-bench-XXXXXX").string();
    path = mkdtemp(pattern.data());
    std::ofstream(path / "control.kvr", std::ios::binary) << "benchmark\r\n";
  }
  ~Dir() { fs::remove_all(path); }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(path / name, std::ios::binary) << bytes;
  }
};

PtyOptions QxIn(const Dir& d, bool emulate = true, bool ascii = false) {
  PtyOptions o;
  o.Directory = d.path.string();
  o.Emulate = emulate;
  if (ascii) {
    // A locale that is not UTF-8, on a terminal in 8-bit mode.
    o.Env = {"LC_ALL=C"};
    o.EightBit = true;
  }
  return o;
}

bool PromptShown(const VTermScreenView& v) {
  for (int r = 2; r < 24; ++r)
    if (v.RowText(r).rfind("  " + Prompt, 0) == 0) return true;
  return false;
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// --- stream ---------------------------------------------------------------

struct StreamFigures {
  double Seconds = 0, Cpu = 0;
  size_t Bytes = 0;
};

StreamFigures RunQxStream(Dir& d, bool emulate, bool ascii = false) {
  const double cpu0 = ChildrenCpu();
  const double t0 = NowSeconds();
  PtySession s(QxIn(d, emulate, ascii));
  const bool ok = emulate ? s.WaitFor(PromptShown, 600000) : s.WaitForOutput(Prompt, 600000);
  const double t1 = NowSeconds();
  if (!ok) std::fprintf(stderr, "qx did not reach its prompt\n");
  s.Send(" ");
  s.WaitExit(60000);
  return {t1 - t0, ChildrenCpu() - cpu0, s.Output().size()};
}

StreamFigures RunCatStream(const fs::path& file, const Dir& d, bool emulate) {
  PtyOptions o;
  o.Directory = d.path.string();
  o.Program = "/bin/cat";
  o.Args = {file.string()};
  o.Raw = true;
  o.Emulate = emulate;
  const double cpu0 = ChildrenCpu();
  const double t0 = NowSeconds();
  PtySession s(o);
  s.WaitExit(600000);
  const double t1 = NowSeconds();
  return {t1 - t0, ChildrenCpu() - cpu0, s.Output().size()};
}

void Stream() {
  const size_t size = 20u << 20;
  Dir d;
  const std::string doc = Document(size);
  d.Write("main.kvr", doc);
  d.Write("cat.txt", ToUtf8(doc));
  const double mb = static_cast<double>(doc.size()) / (1 << 20);
  std::printf("## Stream: %.1f MB of text lines, 80 x 25 pseudo-terminal\n\n", mb);
  std::printf(
      "| reader | program | time (s) | bytes to the terminal | CPU (s) | CPU per MB (ms) "
      "|\n|---|---|---|---|---|---|\n");
  for (bool emulate : {true, false}) {
    const char* reader = emulate ? "libvterm" : "drain only";
    StreamFigures cat = RunCatStream(d.path / "cat.txt", d, emulate);
    StreamFigures qx = RunQxStream(d, emulate);
    std::printf("| %s | cat (UTF-8 copy) | %.3f | %zu | %.3f | %.1f |\n", reader, cat.Seconds, cat.Bytes, cat.Cpu,
                cat.Cpu * 1000 / mb);
    std::printf("| %s | qx | %.3f | %zu | %.3f | %.1f |\n", reader, qx.Seconds, qx.Bytes, qx.Cpu, qx.Cpu * 1000 / mb);
    std::printf("| %s | qx / cat | %.2f | %.3f | | |\n", reader, qx.Seconds / cat.Seconds,
                static_cast<double>(qx.Bytes) / static_cast<double>(cat.Bytes));
  }
  std::printf("\n");
}

// The same stream written in 7-bit ASCII, lines through the DEC line-drawing set.
void StreamAscii() {
  const size_t size = 20u << 20;
  Dir d;
  const std::string doc = Document(size);
  d.Write("main.kvr", doc);
  const double mb = static_cast<double>(doc.size()) / (1 << 20);
  std::printf("## Stream in 7-bit ASCII (LC_ALL=C): %.1f MB of text lines\n\n", mb);
  std::printf("| reader | time (s) | bytes to the terminal | CPU (s) | CPU per MB (ms) |\n|---|---|---|---|---|\n");
  for (bool emulate : {true, false}) {
    StreamFigures qx = RunQxStream(d, emulate, true);
    std::printf("| %s | %.3f | %zu | %.3f | %.1f |\n", emulate ? "libvterm (8-bit)" : "drain only", qx.Seconds,
                qx.Bytes, qx.Cpu, qx.Cpu * 1000 / mb);
  }
  std::printf("\n");
}

// --- keys -----------------------------------------------------------------

bool BoxComplete(const VTermScreenView& v) {
  // Box C: its prompt on screen row 18 from column 6, its bottom frame on row 19.
  return v.RowText(17).find("\xE2\x94\x82  " + Prompt) == 4 && v.Cell(18, 4).Char == U'\u2558';
}

// The frame is gone once the erase has run and the box has closed.
bool BoxGone(const VTermScreenView& v) { return v.Cell(5, 4).Char != U'\u2552'; }

// Writes document lines into a FIFO until told to stop, then closes it.
struct FifoWriter {
  std::atomic<bool> stop{false};
  std::atomic<size_t> limit;
  std::thread thread;
  FifoWriter(const fs::path& fifo, size_t bytes) : limit(bytes) {
    thread = std::thread([this, fifo] {
      int fd = open(fifo.c_str(), O_WRONLY);
      std::string chunk;
      for (size_t n = 0; chunk.size() < (1 << 16); ++n) chunk += Line(n);
      size_t written = 0;
      while (!stop && written < limit) {
        size_t want = std::min(chunk.size(), limit - written);
        ssize_t w = write(fd, chunk.data(), want);
        if (w <= 0) break;
        written += static_cast<size_t>(w);
      }
      close(fd);
    });
  }
  void Finish() {
    stop = true;
    thread.join();
  }
};

void Keys() {
  const int presses = 100;
  std::printf("## Keys: from the key written to the terminal until box C is complete on the emulated screen\n\n");
  std::printf("| where | presses | median (ms) | 99th percentile (ms) |\n|---|---|---|---|\n");
  for (bool streaming : {false, true}) {
    Dir d;
    std::unique_ptr<FifoWriter> writer;
    if (streaming) {
      mkfifo((d.path / "main.kvr").c_str(), 0600);
      writer = std::make_unique<FifoWriter>(d.path / "main.kvr", ~size_t{0});
    } else {
      d.Write("main.kvr", "A short page.");
    }
    PtySession s(QxIn(d));
    if (!streaming)
      s.WaitFor(PromptShown, 10000);
    else
      s.WaitFor(
          [](const VTermScreenView& v) {
            return v.RowText(23).find("newsletter") != std::string::npos ||
                   v.RowText(23).find("modem") != std::string::npos;
          },
          10000);
    std::vector<double> ms;
    for (int i = 0; i < presses; ++i) {
      if (streaming) s.Pump(20);  // the text streams for a while
      const double t0 = NowSeconds();
      s.Send("c");
      if (!s.WaitFor(BoxComplete, 10000)) {
        std::fprintf(stderr, "box did not open\n");
        break;
      }
      ms.push_back((NowSeconds() - t0) * 1000);
      s.Send(" ");
      s.WaitFor(BoxGone, 10000);
    }
    if (writer) writer->Finish();
    s.Signal(SIGTERM);
    s.WaitExit(10000);
    if (!ms.empty())
      std::printf("| %s | %zu | %.2f | %.2f |\n", streaming ? "while a document streams" : "at a prompt", ms.size(),
                  Percentile(ms, 0.5), Percentile(ms, 0.99));
  }
  std::printf("\n");
}

// --- idle -----------------------------------------------------------------

void Idle() {
  Dir d;
  d.Write("main.kvr", "Waiting at the prompt.");
  PtySession s(QxIn(d));
  s.WaitFor(PromptShown, 10000);
  s.Pump(200);
  const double cpu0 = ProcessCpu(s.Pid());
  s.Pump(5000);
  const double cpu1 = ProcessCpu(s.Pid());
  s.Send(" ");
  s.WaitExit(10000);
  std::printf("## Idle: CPU time used by qx in 5 s at a prompt\n\n%.3f ms\n\n", (cpu1 - cpu0) * 1000);
}

// --- memory ---------------------------------------------------------------

void Memory() {
  std::printf(
      "## Memory: peak resident size streaming a document through a FIFO\n\n| document | peak RSS (KiB) | time (s) "
      "|\n|---|---|---|\n");
  for (size_t size : {size_t{1} << 20, size_t{1} << 30}) {
    Dir d;
    mkfifo((d.path / "main.kvr").c_str(), 0600);
    FifoWriter writer(d.path / "main.kvr", size);
    const double t0 = NowSeconds();
    PtySession s(QxIn(d, false));
    s.WaitForOutput(Prompt, 600000);
    const double t1 = NowSeconds();
    const long peak = PeakRssKiB(s.Pid());
    writer.Finish();
    s.Send(" ");
    s.WaitExit(10000);
    std::printf("| %zu MiB | %ld | %.2f |\n", size >> 20, peak, t1 - t0);
  }
  std::printf("\n");
}

// --- start ----------------------------------------------------------------

void Start() {
  Dir d;
  d.Write("main.kvr", "The first page.");
  std::vector<double> ms;
  for (int i = 0; i < 30; ++i) {
    const double t0 = NowSeconds();
    PtySession s(QxIn(d));
    s.WaitFor([](const VTermScreenView& v) { return PromptShown(v) && v.RowText(24).find("[ESC] Quit") == 69; }, 10000);
    ms.push_back((NowSeconds() - t0) * 1000);
    s.Send(" ");
    s.WaitExit(10000);
  }
  std::printf("## Start: launch to the first complete screen (30 runs)\n\nmedian %.2f ms, slowest %.2f ms\n\n",
              Percentile(ms, 0.5), Percentile(ms, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> what(argv + 1, argv + argc);
  if (what.empty()) what = {"start", "idle", "keys", "stream", "stream-ascii", "memory"};
  for (const std::string& w : what) {
    if (w == "stream")
      Stream();
    else if (w == "stream-ascii")
      StreamAscii();
    else if (w == "keys")
      Keys();
    else if (w == "idle")
      Idle();
    else if (w == "memory")
      Memory();
    else if (w == "start")
      Start();
    else {
      std::fprintf(stderr, "usage: terminal_bench [stream|stream-ascii|keys|idle|memory|start]...\n");
      return 2;
    }
    std::fflush(stdout);
  }
  return 0;
}
