// QX measured in a pseudo-terminal whose far side is libvterm, beside cat
// and less through the same terminal: streaming, key latency, idle CPU,
// memory and start-up, and the harness's own floor for the start and a
// key (replay_frames writing qx's bytes). Prints a Markdown report. Every
// figure comes from interleaved runs (QX_PAIRS, 5 unless told) and is
// given as the median with the least and the most. With QX_BEFORE naming
// another qx binary, each run of qx is paired with a run of that one.
// --short: a small document and one run of each, for the tests: no figure
// is judged, but the checks are (the screen at the end of the stream, the
// CPU figure readable, the box opened); a failed check exits 1.
// Usage: terminal_bench [--short] [stream|stream-ascii|keys|idle|memory|start|floors]...
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "hosts/glyphs/cp437.h"
#include "support/pty_session.h"
#include "viewer/texts.h"
#include "viewer/viewer.h"

namespace {

using qx::test::PtyOptions;
using qx::test::PtySession;
using qx::test::VTermScreenView;
namespace fs = std::filesystem;

const std::string Prompt = "Press any key to continue...";

bool Short = false;
int Pairs = 5;
// The other qx binary measured beside this build's (QX_BEFORE), or empty.
std::string Before;
bool Failed = false;

void Fail(const char* what) {
  std::fprintf(stderr, "check failed: %s\n", what);
  Failed = true;
}

// The qx binaries measured: this build's (Program empty), then Before's.
struct Variant {
  const char* Label;
  std::string Program;
};
std::vector<Variant> Variants() {
  std::vector<Variant> v;
  if (!Before.empty()) v.push_back({"qx before", Before});
  v.push_back({Before.empty() ? "qx" : "qx after", ""});
  return v;
}

// Median, least and most of a figure's runs.
struct Spread {
  std::vector<double> Values;
  void Add(double v) { Values.push_back(v); }
  double Median() const {
    std::vector<double> v = Values;
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  std::string Text(const char* format = "%.3f") const {
    if (Values.empty()) return "-";
    char m[32], lo[32], hi[32];
    std::snprintf(m, sizeof m, format, Median());
    std::snprintf(lo, sizeof lo, format, *std::min_element(Values.begin(), Values.end()));
    std::snprintf(hi, sizeof hi, format, *std::max_element(Values.begin(), Values.end()));
    return Values.size() == 1 ? std::string(m) : std::string("**") + m + "** (" + lo + "-" + hi + ")";
  }
};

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

// Seconds a running process has been on a CPU, or -1 when the figure cannot be read.
double ProcessCpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  if (!(in >> ns)) return -1;
  return ns * 1e-9;
}

// A document line: text with some box-drawing and shade characters.
std::string Line(size_t n) {
  static const char* words[] = {"newsletter", "modem", "board", "sysop", "caller", "upload", "issue", "Korvane"};
  std::string line = "  ";
  for (size_t i = 0; line.size() < 40 + (n * 7) % 36; ++i) {
    line += words[(n + i * 3) % 8];
    line += (n + i) % 9 == 0 ? " \xB3\xB0\xB1\xB2 " : (n + i) % 11 == 0 ? " \xC9\xCD\xBB caf\x82 " : " ";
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

// The rows the document leaves on an 80-column screen, in UTF-8, trailing
// blanks dropped: each line wrapped at 80, a line of exactly 80 followed by
// the blank row its line end makes.
std::vector<std::string> ScreenRowsOf(const std::string& cp437) {
  std::vector<std::string> rows;
  size_t start = 0;
  while (start < cp437.size()) {
    size_t end = cp437.find("\r\n", start);
    if (end == std::string::npos) end = cp437.size();
    const std::string line = cp437.substr(start, end - start);
    for (size_t at = 0; at < line.size(); at += 80) rows.push_back(ToUtf8(line.substr(at, 80)));
    if (line.empty() || line.size() % 80 == 0) rows.push_back("");
    start = end + 2;
  }
  for (std::string& r : rows) r.erase(r.find_last_not_of(' ') + 1);
  return rows;
}

std::string Trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The end of the stream as qx leaves it: the document's last rows down to
// the view area's second last row, a blank row, the prompt in its last.
bool FinalScreenRight(const VTermScreenView& v, const std::vector<std::string>& rows) {
  if (Trimmed(v.RowText(23)) != "  " + Prompt || !Trimmed(v.RowText(22)).empty()) return false;
  for (int r = 21, k = static_cast<int>(rows.size()) - 1; r >= 2 && k >= 0; --r, --k)
    if (Trimmed(v.RowText(r)) != rows[static_cast<size_t>(k)]) return false;
  return true;
}

// The least a terminal needs to show the emulated screen: each row placed
// and written, a colour change where the colours change.
size_t FullRepaintBytes(const VTermScreenView& v) {
  size_t bytes = 7;  // ESC [ H ESC [ 2 J
  uint64_t colours = ~uint64_t{0};
  for (int r = 0; r < 25; ++r) {
    bytes += r < 9 ? 6 : 7;  // ESC [ r ; 1 H
    for (int c = 0; c < 80; ++c) {
      const auto cell = v.Cell(r, c);
      const uint64_t here = (uint64_t{cell.Fore} << 32) | cell.Back;
      if (here != colours) bytes += 8;  // ESC [ 9 7 ; 4 4 m
      colours = here;
      const char32_t ch = cell.Char == 0 ? U' ' : cell.Char;
      bytes += ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
    }
  }
  return bytes;
}

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

struct StreamFigures {
  double Seconds = 0, Cpu = 0;
  size_t Bytes = 0;
  size_t Frames = 0;        // frames that scrolled the view area
  size_t RepaintBytes = 0;  // one full repaint of the final screen
  bool ScreenRight = true;
};

StreamFigures RunQxStream(Dir& d, bool emulate, const std::string& program, const std::vector<std::string>& rows,
                          bool ascii = false) {
  PtyOptions o = QxIn(d, emulate, ascii);
  o.Program = program;
  const double cpu0 = ChildrenCpu();
  const double t0 = NowSeconds();
  PtySession s(o);
  const bool ok = emulate ? s.WaitFor(PromptShown, 600000) : s.WaitForOutput(Prompt, 600000);
  const double t1 = NowSeconds();
  StreamFigures f;
  if (!ok) Fail("qx did not reach its prompt");
  if (emulate) {
    s.Pump(30);  // the last frame
    f.ScreenRight = FinalScreenRight(s.Screen(), rows);
    if (!f.ScreenRight) Fail("the screen at the end of the stream is not the document's last lines");
    f.RepaintBytes = FullRepaintBytes(s.Screen());
  }
  s.Send(" ");
  s.WaitExit(60000);
  f.Seconds = t1 - t0;
  f.Cpu = ChildrenCpu() - cpu0;
  f.Bytes = s.Output().size();
  // A frame while text streams scrolls the view area; the first (and one after a size change) repaints all.
  f.Frames = Count(s.Output(), "\x1b[3;24r") + Count(s.Output(), "\x1b[2J");
  return f;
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
  StreamFigures f;
  f.Seconds = t1 - t0;
  f.Cpu = ChildrenCpu() - cpu0;
  f.Bytes = s.Output().size();
  return f;
}

// less +G on the UTF-8 copy: until the document's last row is on the screen above less's prompt.
double RunLessToEnd(const fs::path& file, const Dir& d, const std::vector<std::string>& rows) {
  PtyOptions o;
  o.Directory = d.path.string();
  o.Program = "/usr/bin/less";
  o.Args = {"+G", file.string()};
  o.Env = {"LESS=", "LESSHISTFILE=-", "LESSOPEN=", "LESSCLOSE="};
  const double t0 = NowSeconds();
  PtySession s(o);
  const std::string last = rows.back().empty() && rows.size() > 1 ? rows[rows.size() - 2] : rows.back();
  const bool ok = s.WaitFor(
      [&](const VTermScreenView& v) {
        for (int r = 20; r < 24; ++r)
          if (Trimmed(v.RowText(r)) == last && v.RowText(24).find("(END)") != std::string::npos) return true;
        return false;
      },
      600000);
  const double t1 = NowSeconds();
  if (!ok) Fail("less did not show the document's end");
  s.Send("q");
  s.WaitExit(10000);
  return t1 - t0;
}

void Stream() {
  const size_t size = Short ? 1u << 20 : 20u << 20;
  Dir d;
  const std::string doc = Document(size);
  d.Write("main.kvr", doc);
  d.Write("cat.txt", ToUtf8(doc));
  const std::vector<std::string> rows = ScreenRowsOf(doc);
  const double mb = static_cast<double>(doc.size()) / (1 << 20);
  const bool haveLess = access("/usr/bin/less", X_OK) == 0;
  const std::vector<Variant> variants = Variants();
  struct Series {
    Spread Seconds, CpuPerMb, AgainstCat, Bytes, Frames, BytesPerFrame, Repaint, FrameAgainstRepaint, AgainstLess;
  };
  std::vector<Series> drain(variants.size()), vterm(variants.size());
  Spread catDrain, catVterm, catDrainCpu, lessTime;
  for (int pair = 0; pair < Pairs; ++pair) {
    const StreamFigures cd = RunCatStream(d.path / "cat.txt", d, false);
    catDrain.Add(cd.Seconds);
    catDrainCpu.Add(cd.Cpu * 1000 / mb);
    for (size_t i = 0; i < variants.size(); ++i) {
      const StreamFigures q = RunQxStream(d, false, variants[i].Program, rows);
      drain[i].Seconds.Add(q.Seconds);
      drain[i].CpuPerMb.Add(q.Cpu * 1000 / mb);
      drain[i].AgainstCat.Add(q.Seconds / cd.Seconds);
      drain[i].Bytes.Add(static_cast<double>(q.Bytes));
    }
    const StreamFigures cv = RunCatStream(d.path / "cat.txt", d, true);
    catVterm.Add(cv.Seconds);
    const double less = haveLess ? RunLessToEnd(d.path / "cat.txt", d, rows) : 0;
    if (haveLess) lessTime.Add(less);
    for (size_t i = 0; i < variants.size(); ++i) {
      const StreamFigures q = RunQxStream(d, true, variants[i].Program, rows);
      Series& v = vterm[i];
      v.Seconds.Add(q.Seconds);
      v.CpuPerMb.Add(q.Cpu * 1000 / mb);
      v.AgainstCat.Add(q.Seconds / cv.Seconds);
      v.Bytes.Add(static_cast<double>(q.Bytes));
      v.Frames.Add(static_cast<double>(q.Frames));
      const double perFrame = q.Frames ? static_cast<double>(q.Bytes) / static_cast<double>(q.Frames) : 0;
      v.BytesPerFrame.Add(perFrame);
      v.Repaint.Add(static_cast<double>(q.RepaintBytes));
      v.FrameAgainstRepaint.Add(q.RepaintBytes ? perFrame / static_cast<double>(q.RepaintBytes) : 0);
      if (haveLess) v.AgainstLess.Add(q.Seconds / less);
    }
  }
  std::printf("## Stream: %.1f MB of text lines, 80 x 25 pseudo-terminal, %d interleaved runs\n\n", mb, Pairs);
  std::printf("Median (least-most). `cat` writes the UTF-8 copy into a raw-mode pseudo-terminal.\n\n");
  std::printf("| plain drain | time (s) | against cat | CPU per MB (ms) | bytes |\n|---|---|---|---|---|\n");
  std::printf("| cat | %s | | %s | |\n", catDrain.Text().c_str(), catDrainCpu.Text("%.1f").c_str());
  for (size_t i = 0; i < variants.size(); ++i)
    std::printf("| %s | %s | %s | %s | %s |\n", variants[i].Label, drain[i].Seconds.Text().c_str(),
                drain[i].AgainstCat.Text("%.2f").c_str(), drain[i].CpuPerMb.Text("%.1f").c_str(),
                drain[i].Bytes.Text("%.0f").c_str());
  std::printf(
      "\n| libvterm | time (s) | against cat | against less +G | CPU per MB (ms) | bytes | frames | bytes per frame | "
      "one full repaint | per frame against a repaint |\n|---|---|---|---|---|---|---|---|---|---|\n");
  std::printf("| cat | %s | | | | | | | | |\n", catVterm.Text().c_str());
  if (haveLess) std::printf("| less +G (to the end on screen) | %s | | | | | | | | |\n", lessTime.Text().c_str());
  for (size_t i = 0; i < variants.size(); ++i) {
    const Series& v = vterm[i];
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", variants[i].Label, v.Seconds.Text().c_str(),
                v.AgainstCat.Text("%.2f").c_str(), v.AgainstLess.Text("%.2f").c_str(), v.CpuPerMb.Text("%.1f").c_str(),
                v.Bytes.Text("%.0f").c_str(), v.Frames.Text("%.0f").c_str(), v.BytesPerFrame.Text("%.0f").c_str(),
                v.Repaint.Text("%.0f").c_str(), v.FrameAgainstRepaint.Text("%.2f").c_str());
  }
  if (!haveLess) std::printf("\n(less is not installed: no comparison with it.)\n");
  std::printf("\nThe screen at the end of every qx run was checked against the document's last lines.\n\n");
}

// The same stream written in 7-bit ASCII, lines through the DEC line-drawing set.
void StreamAscii() {
  const size_t size = Short ? 1u << 20 : 20u << 20;
  Dir d;
  const std::string doc = Document(size);
  d.Write("main.kvr", doc);
  const double mb = static_cast<double>(doc.size()) / (1 << 20);
  const std::vector<Variant> variants = Variants();
  std::vector<Spread> cpu(variants.size()), bytes(variants.size());
  for (int pair = 0; pair < Pairs; ++pair)
    for (size_t i = 0; i < variants.size(); ++i) {
      const StreamFigures q = RunQxStream(d, false, variants[i].Program, {}, true);
      cpu[i].Add(q.Cpu * 1000 / mb);
      bytes[i].Add(static_cast<double>(q.Bytes));
    }
  std::printf("## Stream in 7-bit ASCII (LC_ALL=C), plain drain: %.1f MB, %d interleaved runs\n\n", mb, Pairs);
  std::printf("| program | CPU per MB (ms) | bytes to the terminal |\n|---|---|---|\n");
  for (size_t i = 0; i < variants.size(); ++i)
    std::printf("| %s | %s | %s |\n", variants[i].Label, cpu[i].Text("%.1f").c_str(), bytes[i].Text("%.0f").c_str());
  std::printf("\n");
}

// --- keys -----------------------------------------------------------------

bool BoxComplete(const VTermScreenView& v) {
  // Box C: its prompt on screen row 18 from column 8 inside its side frame
  // at column 5, its bottom frame on row 19 (cells, whatever the text behind the box).
  if (v.Cell(17, 4).Char != U'\u2502' || v.Cell(18, 4).Char != U'\u2558') return false;
  for (size_t i = 0; i < Prompt.size(); ++i)
    if (v.Cell(17, static_cast<int>(7 + i)).Char != static_cast<char32_t>(Prompt[i])) return false;
  return true;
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
      const std::string chunk = Document(1 << 16);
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

bool Streaming(const VTermScreenView& v) {
  return v.RowText(23).find("newsletter") != std::string::npos || v.RowText(23).find("modem") != std::string::npos;
}

// One session's presses of C: the median and the 99th percentile, in ms.
std::pair<double, double> KeyRun(bool streaming, const std::string& program,
                                 const std::vector<std::string>& args = {}) {
  const int presses = Short ? 5 : 20;
  Dir d;
  std::unique_ptr<FifoWriter> writer;
  if (streaming) {
    mkfifo((d.path / "main.kvr").c_str(), 0600);
    writer = std::make_unique<FifoWriter>(d.path / "main.kvr", ~size_t{0});
  } else {
    d.Write("main.kvr", "A short page.");
  }
  PtyOptions o = QxIn(d);
  o.Program = program;
  o.Args = args;
  PtySession s(o);
  if (!s.WaitFor(streaming ? Streaming : PromptShown, 10000)) Fail("qx did not start");
  std::vector<double> ms;
  for (int i = 0; i < presses; ++i) {
    if (streaming) s.Pump(20);  // the text streams for a while
    const double t0 = NowSeconds();
    s.Send("c");
    if (!s.WaitFor(BoxComplete, 10000)) {
      Fail(streaming ? "box C did not open while a document streamed" : "box C did not open at a prompt");
      std::fprintf(stderr, "after %d presses; the screen:\n", i);
      for (int r = 0; r < 25; ++r) std::fprintf(stderr, "%s\n", s.Screen().RowText(r).c_str());
      break;
    }
    ms.push_back((NowSeconds() - t0) * 1000);
    s.Send(" ");
    s.WaitFor(BoxGone, 10000);
  }
  // qx first: once it is gone the writer's next write fails (SIGPIPE is
  // ignored) rather than waiting for a reader, whatever state qx was left in.
  s.Signal(SIGTERM);
  s.WaitExit(10000);
  if (writer) writer->Finish();
  if (ms.empty()) return {0, 0};
  return {Percentile(ms, 0.5), Percentile(ms, 0.99)};
}

void Keys() {
  const std::vector<Variant> variants = Variants();
  std::printf(
      "## Keys: from the key written to the terminal until box C is complete on the emulated screen\n\n"
      "%d interleaved sessions of %d presses each: the median over sessions of each session's figure.\n\n",
      Pairs, Short ? 5 : 20);
  std::printf("| where | program | median (ms) | 99th percentile (ms) |\n|---|---|---|---|\n");
  for (bool streaming : {false, true}) {
    std::vector<Spread> median(variants.size()), p99(variants.size());
    for (int pair = 0; pair < Pairs; ++pair)
      for (size_t i = 0; i < variants.size(); ++i) {
        const auto [m, p] = KeyRun(streaming, variants[i].Program);
        median[i].Add(m);
        p99[i].Add(p);
      }
    for (size_t i = 0; i < variants.size(); ++i)
      std::printf("| %s | %s | %s | %s |\n", streaming ? "while a document streams" : "at a prompt", variants[i].Label,
                  median[i].Text("%.2f").c_str(), p99[i].Text("%.2f").c_str());
  }
  std::printf("\n");
}

// --- idle -----------------------------------------------------------------

// CPU milliseconds qx uses in Ms of waiting, at a prompt or in an open box.
double IdleRun(bool inBox, const std::string& program, int ms) {
  Dir d;
  d.Write("main.kvr", "Waiting at the prompt.");
  PtyOptions o = QxIn(d);
  o.Program = program;
  PtySession s(o);
  if (!s.WaitFor(PromptShown, 10000)) Fail("qx did not reach its prompt");
  if (inBox) {
    s.Send("c");
    if (!s.WaitFor(BoxComplete, 10000)) Fail("box C did not open");
  }
  s.Pump(200);
  const double cpu0 = ProcessCpu(s.Pid());
  s.Pump(ms);
  const double cpu1 = ProcessCpu(s.Pid());
  if (cpu0 < 0 || cpu1 < 0) Fail("the CPU figure (/proc/PID/schedstat) cannot be read");
  if (inBox) {
    s.Send(" ");
    s.WaitFor(BoxGone, 10000);
  }
  s.Send(" ");
  s.WaitExit(10000);
  return (cpu1 - cpu0) * 1000;
}

void Idle() {
  const int ms = Short ? 500 : 5000;
  const std::vector<Variant> variants = Variants();
  std::printf("## Idle: CPU time used by qx in %.1f s of waiting, %d interleaved runs\n\n", ms / 1000.0, Pairs);
  std::printf("| where | program | CPU (ms) |\n|---|---|---|\n");
  for (bool inBox : {false, true}) {
    std::vector<Spread> cpu(variants.size());
    for (int pair = 0; pair < Pairs; ++pair)
      for (size_t i = 0; i < variants.size(); ++i) cpu[i].Add(IdleRun(inBox, variants[i].Program, ms));
    for (size_t i = 0; i < variants.size(); ++i)
      std::printf("| %s | %s | %s |\n", inBox ? "in an open box" : "at a prompt", variants[i].Label,
                  cpu[i].Text().c_str());
  }
  std::printf("\n");
}

// --- memory ---------------------------------------------------------------

// How qx is given the issue: run in its folder, or the folder named.
enum class Given { Here, Folder };

// Runs Argv (its program found on the PATH) with its output thrown away
// and, when Errors is given, its error output kept there; its exit code, or -1.
int RunProgram(const std::vector<std::string>& argv, std::string* errors = nullptr) {
  int pipeFds[2] = {-1, -1};
  if (errors && pipe(pipeFds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    if (errors) dup2(pipeFds[1], STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (errors) {
    close(pipeFds[1]);
    char buf[256];
    ssize_t n;
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) errors->append(buf, static_cast<size_t>(n));
    close(pipeFds[0]);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// qx's peak resident size once it shows the end prompt.
long PeakAtPrompt(const PtyOptions& o) {
  PtySession s(o);
  if (!s.WaitForOutput(Prompt, 600000)) Fail("qx did not reach its prompt");
  const long peak = qx::test::ProcessStatus(s.Pid(), "VmHWM");
  if (peak < 0) Fail("the peak resident size (/proc/PID/status) cannot be read");
  s.Send(" ");
  s.WaitExit(10000);
  return peak;
}

long MemoryRun(size_t size, const std::string& program, Given given) {
  Dir d;
  mkfifo((d.path / "main.kvr").c_str(), 0600);
  FifoWriter writer(d.path / "main.kvr", size);
  PtyOptions o = QxIn(d, false);
  o.Program = program;
  if (given == Given::Folder) {
    o.Directory = fs::temp_directory_path().string();
    o.Args = {d.path.string()};
  }
  const long peak = PeakAtPrompt(o);
  writer.Finish();
  return peak;
}

// A ZIP pack of an issue whose main file has Size bytes, made by bsdtar.
struct Pack {
  Dir work;
  fs::path file;
  explicit Pack(size_t size) {
    fs::create_directory(work.path / "issue");
    std::ofstream(work.path / "issue" / "control.kvr", std::ios::binary) << "benchmark\r\n";
    {
      std::ofstream out(work.path / "issue" / "main.kvr", std::ios::binary);
      const std::string chunk = Document(1 << 16);
      for (size_t written = 0; written < size; written += chunk.size())
        out.write(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), size - written)));
    }
    file = work.path / "issue.zip";
    if (RunProgram({"bsdtar", "-a", "-cf", file.string(), "-C", work.path.string(), "issue"}) != 0)
      Fail("bsdtar could not make the pack");
  }
};

long PackRun(const Pack& pack, const std::string& program) {
  Dir d;
  PtyOptions o = QxIn(d, false);
  o.Program = program;
  o.Args = {pack.file.string()};
  return PeakAtPrompt(o);
}

// The unpacking helper run on its own, as qx runs it, under peak_rss (a
// process forked from this one would count this one's size in its peak).
long UnpackRun(const Pack& pack, const std::string& program) {
  const std::string helper =
      (fs::path(program.empty() ? std::string(QX_BINARY) : program).parent_path() / "qx-unpack").string();
  Dir out;
  fs::remove(out.path / "control.kvr");  // it unpacks into an empty folder
  std::string figures;
  long peak = -1, floor = -1;
  if (RunProgram({QX_PEAK_RSS, helper, "--", pack.file.string(), out.path.string()}, &figures) != 0 ||
      std::sscanf(figures.c_str(), "%ld %ld", &peak, &floor) != 2) {
    Fail("qx-unpack did not unpack the pack");
    return -1;
  }
  if (peak <= floor) Fail("qx-unpack's peak is not above the floor of the program that measured it");
  return peak;
}

void Memory() {
  const std::vector<Variant> variants = Variants();
  const size_t large = Short ? size_t{16} << 20 : size_t{1} << 30;
  const int runs = Short ? 1 : 3;
  std::printf("## Memory: peak resident size, %d interleaved runs\n\n", runs);
  std::printf(
      "The document streams through a FIFO, so that its size costs no disk; qx runs in the issue's\n"
      "folder (`qx`) or elsewhere with the folder named (`qx DIR`).\n\n");
  std::printf("| document | given as | program | peak RSS (KiB) |\n|---|---|---|---|\n");
  for (size_t size : {size_t{1} << 20, large})
    for (Given given : {Given::Here, Given::Folder}) {
      std::vector<Spread> peak(variants.size());
      for (int run = 0; run < runs; ++run)
        for (size_t i = 0; i < variants.size(); ++i)
          peak[i].Add(static_cast<double>(MemoryRun(size, variants[i].Program, given)));
      for (size_t i = 0; i < variants.size(); ++i)
        std::printf("| %zu MiB | %s | %s | %s |\n", size >> 20, given == Given::Here ? "`qx`" : "`qx DIR`",
                    variants[i].Label, peak[i].Text("%.0f").c_str());
    }
  // A pack is unpacked to a temporary folder first, so its size is bounded
  // by the disk: 1 MiB and 64 MiB main files.
  std::printf(
      "\nA ZIP pack (`qx PACK`): qx's own peak at the prompt, and that of `qx-unpack`, which qx runs\n"
      "first, measured by running it alone on the same pack.\n\n");
  std::printf("| main file | process | program | peak RSS (KiB) |\n|---|---|---|---|\n");
  for (size_t size : {size_t{1} << 20, (Short ? size_t{4} : size_t{64}) << 20}) {
    const Pack pack(size);
    std::vector<Spread> qx(variants.size()), unpack(variants.size());
    for (int run = 0; run < runs; ++run)
      for (size_t i = 0; i < variants.size(); ++i) {
        qx[i].Add(static_cast<double>(PackRun(pack, variants[i].Program)));
        unpack[i].Add(static_cast<double>(UnpackRun(pack, variants[i].Program)));
      }
    for (size_t i = 0; i < variants.size(); ++i) {
      std::printf("| %zu MiB | `qx PACK` | %s | %s |\n", size >> 20, variants[i].Label, qx[i].Text("%.0f").c_str());
      std::printf("| %zu MiB | `qx-unpack` | %s | %s |\n", size >> 20, variants[i].Label,
                  unpack[i].Text("%.0f").c_str());
    }
  }
  std::printf("\n");
}

// --- start ----------------------------------------------------------------

bool FirstScreen(const VTermScreenView& v) { return PromptShown(v) && v.RowText(24).find("[ESC] Quit") == 69; }

// Milliseconds from the launch to the first complete screen.
double StartRun(const Dir& d, const std::string& program, const std::vector<std::string>& args = {}) {
  PtyOptions o = QxIn(d);
  o.Program = program;
  o.Args = args;
  const double t0 = NowSeconds();
  PtySession s(o);
  if (!s.WaitFor(FirstScreen, 10000)) Fail("the first screen did not come");
  const double ms = (NowSeconds() - t0) * 1000;
  s.Send(" ");
  s.WaitExit(10000);
  return ms;
}

void Start() {
  Dir d;
  d.Write("main.kvr", "A short page.");
  const std::vector<Variant> variants = Variants();
  const int runs = Short ? 3 : 30;
  std::vector<Spread> ms(variants.size());
  for (int run = 0; run < runs; ++run)
    for (size_t i = 0; i < variants.size(); ++i) ms[i].Add(StartRun(d, variants[i].Program));
  std::printf("## Start: launch to the first complete screen, %d interleaved runs\n\n", runs);
  std::printf("| program | ms |\n|---|---|\n");
  for (size_t i = 0; i < variants.size(); ++i)
    std::printf("| %s | %s |\n", variants[i].Label, ms[i].Text("%.2f").c_str());
  std::printf("\n");
}

// --- floors ---------------------------------------------------------------

// The start and a key at a prompt, against replay_frames writing the bytes
// qx wrote for them: what is left above that is qx's own.
void Floors() {
  Dir frames, d;
  d.Write("main.kvr", "A short page.");
  {
    PtyOptions o = QxIn(d);
    PtySession s(o);
    if (!s.WaitFor(FirstScreen, 10000)) Fail("the first screen did not come");
    s.Pump(30);
    const size_t shown = s.Output().size();
    frames.Write("first", s.Output());
    s.Send("c");
    if (!s.WaitFor(BoxComplete, 10000)) Fail("box C did not open at a prompt");
    s.Pump(30);
    frames.Write("box", s.Output().substr(shown));
    s.Signal(SIGTERM);
    s.WaitExit(10000);
  }
  const std::string first = (frames.path / "first").string(), box = (frames.path / "box").string();
  // qx wipes the box's prompt one character a step.
  const std::string erase = std::to_string(qx::texts::PressAnyKeyPrompt.size());
  const int starts = Short ? 3 : 30;
  Spread startFloor, startQx, keyFloor, keyQx;
  for (int run = 0; run < starts; ++run) {
    startFloor.Add(StartRun(d, QX_REPLAY_FRAMES, {first}));
    startQx.Add(StartRun(d, ""));
  }
  for (int pair = 0; pair < Pairs; ++pair) {
    keyFloor.Add(KeyRun(false, QX_REPLAY_FRAMES, {first, box, erase, std::to_string(qx::EraseStepMs)}).first);
    keyQx.Add(KeyRun(false, "").first);
  }
  std::printf("## The harness's floor: replay_frames writing qx's bytes, interleaved with qx\n\n");
  std::printf("| what | floor | qx |\n|---|---|---|\n");
  std::printf("| launch to the first complete screen (ms, %d runs) | %s | %s |\n", starts,
              startFloor.Text("%.2f").c_str(), startQx.Text("%.2f").c_str());
  std::printf("| key to box C at a prompt (ms, median of %d sessions) | %s | %s |\n\n", Pairs,
              keyFloor.Text("%.2f").c_str(), keyQx.Text("%.2f").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> what;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--short") == 0)
      Short = true;
    else
      what.push_back(argv[i]);
  }
  signal(SIGPIPE, SIG_IGN);
  if (const char* pairs = std::getenv("QX_PAIRS")) Pairs = std::max(1, std::atoi(pairs));
  if (Short) Pairs = 1;
  if (const char* before = std::getenv("QX_BEFORE")) Before = before;
  if (what.empty()) what = {"start", "floors", "idle", "keys", "stream", "stream-ascii", "memory"};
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
    else if (w == "floors")
      Floors();
    else {
      std::fprintf(stderr, "usage: terminal_bench [--short] [stream|stream-ascii|keys|idle|memory|start|floors]...\n");
      return 2;
    }
    std::fflush(stdout);
  }
  return Failed ? 1 : 0;
}
