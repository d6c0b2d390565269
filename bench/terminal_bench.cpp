// QX measured in a pseudo-terminal whose far side is libvterm, beside cat
// and less through the same terminal, and beside replay_frames, a program
// that only writes the bytes qx wrote (the harness's own floor): streaming,
// keys, the bytes of a scene, idle CPU, memory and start-up. Prints a
// Markdown report, then every target with its verdict; a missed target is
// named on a line "MISSED: NAME: ..." and the program exits 1. Every figure
// comes from interleaved runs (QX_PAIRS, 5 unless told; 8 for the keys) and
// is given as the median with the least and the most; a target against a
// floor or peer is the ratio or the difference of the two medians, with
// the spread of the same taken pair by pair. With QX_BEFORE naming another
// qx binary, each run of qx is paired with a run of that one (shown, not
// judged).
// --short: a small document and one run of each, for the tests: no figure
// is judged, but the checks are (the screens, the CPU figure readable, the
// box opened); a failed check exits 1.
// Usage: terminal_bench [--short] [stream|stream-ascii|keys|bytes|idle|memory|start|floors]...
// (floors: the start and the keys, both against their floor)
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
#include "io_trace.h"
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
// The keys' sessions: more of them, each figure a median of few presses.
int KeyPairs = 8;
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

std::string Format(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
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
    const std::string m = Format(format, Median());
    return Values.size() == 1 ? m : "**" + m + "** (" + Range(format) + ")";
  }
  std::string Range(const char* format = "%.3f") const {
    if (Values.empty()) return "-";
    return Format(format, *std::min_element(Values.begin(), Values.end())) + "-" +
           Format(format, *std::max_element(Values.begin(), Values.end()));
  }
  double Most() const { return Values.empty() ? 0 : *std::max_element(Values.begin(), Values.end()); }
};

// A figure against its floor or peer, from runs taken in pairs: the ratio
// (or difference) of the two medians, and its spread pair by pair.
struct Against {
  double Figure = 0;
  Spread Pairwise;
};
Against Ratio(const Spread& a, const Spread& b) {
  Against r;
  r.Figure = b.Median() > 0 ? a.Median() / b.Median() : 0;
  for (size_t i = 0; i < std::min(a.Values.size(), b.Values.size()); ++i)
    r.Pairwise.Add(b.Values[i] > 0 ? a.Values[i] / b.Values[i] : 0);
  return r;
}
Against Difference(const Spread& a, const Spread& b) {
  Against r;
  r.Figure = a.Median() - b.Median();
  for (size_t i = 0; i < std::min(a.Values.size(), b.Values.size()); ++i) r.Pairwise.Add(a.Values[i] - b.Values[i]);
  return r;
}

// --- targets --------------------------------------------------------------

// A target's verdict, for the table at the end and the exit code.
struct Verdict {
  std::string Name;    // as a missed target is named: stream-cpu
  std::string What;    // what is measured
  std::string Figure;  // the figure, with its unit
  std::string Range;   // its spread: least-most
  std::string Peer;    // its floor or peer, or the program's own bound
  std::string Bound;   // the most the figure may be: 0.8x
  bool Met = false;
};
std::vector<Verdict> Verdicts;

// Records a target: Value, shown in Digits (a printf format) and Unit,
// may be at most Limit; Measured false is a figure that could not be
// taken, a miss. (In a short run nothing is judged: see PrintTargets.)
void Judge(std::string name, std::string what, double value, const char* digits, const std::string& unit,
           std::string range, std::string peer, double limit, bool measured = true) {
  Verdicts.push_back({std::move(name), std::move(what), Format(digits, value) + unit, std::move(range), std::move(peer),
                      Format("%g", limit) + unit, measured && value <= limit});
}

// Prints the targets' table and a line for each missed; whether any was
// missed. In a short run nothing is judged: the run is too short, and a
// loaded machine must not fail it on speed.
bool PrintTargets() {
  if (Verdicts.empty()) return false;
  std::printf("## Targets\n\n");
  if (Short) std::printf("A short run: the figures are shown, and no target is judged.\n\n");
  std::printf(
      "| target | what | figure | spread | floor or peer | target | verdict |\n|---|---|---|---|---|---|---|\n");
  for (const Verdict& v : Verdicts)
    std::printf("| %s | %s | **%s** | %s | %s | <= %s | %s |\n", v.Name.c_str(), v.What.c_str(), v.Figure.c_str(),
                v.Range.c_str(), v.Peer.c_str(), v.Bound.c_str(),
                Short   ? "not judged"
                : v.Met ? "met"
                        : "**MISSED**");
  std::printf("\n");
  if (Short) return false;
  bool missed = false;
  for (const Verdict& v : Verdicts)
    if (!v.Met) {
      std::printf("MISSED: %s: %s (%s) > %s\n", v.Name.c_str(), v.Figure.c_str(), v.Peer.c_str(), v.Bound.c_str());
      missed = true;
    }
  return missed;
}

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

bool FirstScreen(const VTermScreenView& v) { return PromptShown(v) && v.RowText(24).find("[ESC] Quit") == 69; }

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

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

struct StreamFigures {
  double Seconds = 0, Cpu = 0;
  size_t Bytes = 0;
  size_t Frames = 0;  // frames that scrolled the view area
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
    Spread Seconds, CpuPerMb, AgainstCat, Bytes, Frames, AgainstLess;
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
      "\n| libvterm | time (s) | against cat | against less +G | CPU per MB (ms) | bytes | frames |\n"
      "|---|---|---|---|---|---|---|\n");
  std::printf("| cat | %s | | | | | |\n", catVterm.Text().c_str());
  if (haveLess) std::printf("| less +G (to the end on screen) | %s | | | | | |\n", lessTime.Text().c_str());
  for (size_t i = 0; i < variants.size(); ++i) {
    const Series& v = vterm[i];
    std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", variants[i].Label, v.Seconds.Text().c_str(),
                v.AgainstCat.Text("%.2f").c_str(), v.AgainstLess.Text("%.2f").c_str(), v.CpuPerMb.Text("%.1f").c_str(),
                v.Bytes.Text("%.0f").c_str(), v.Frames.Text("%.0f").c_str());
  }
  if (!haveLess) std::printf("\n(less is not installed: no comparison with it.)\n");
  std::printf("\nThe screen at the end of every qx run was checked against the document's last lines.\n\n");

  // This build's qx is judged (the last variant); the other is shown beside it.
  const Series& q = drain.back();
  const Against time = Ratio(q.Seconds, catDrain), cpu = Ratio(q.CpuPerMb, catDrainCpu);
  Judge("stream-time", Format("%.1f MB, plain drain: qx's time against cat's", mb), time.Figure, "%.2f", "x",
        time.Pairwise.Range("%.2f"), "cat " + Format("%.3f s", catDrain.Median()), 0.3);
  Judge("stream-cpu", "the same: qx's CPU against cat's own for the same bytes", cpu.Figure, "%.2f", "x",
        cpu.Pairwise.Range("%.2f"), "cat " + Format("%.1f ms per MB", catDrainCpu.Median()), 0.8);
  if (haveLess) {
    const Against end = Ratio(vterm.back().Seconds, lessTime);
    Judge("to-end", "to the document's end on screen, through libvterm", end.Figure, "%.2f", "x",
          end.Pairwise.Range("%.2f"), "less +G " + Format("%.3f s", lessTime.Median()), 0.5);
  } else {
    // Without its peer the target cannot be judged: a miss, but not in a short run.
    if (!Short) Fail("less is not installed: the comparison with less +G cannot be made");
  }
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

// --- the shim's trace -------------------------------------------------------

// qx run with bench/io_trace_shim noting its reads and writes into File.
// The shim comes in through the loader, which the qx built (the C library
// linked in) does not run: this build's qx is then the same program linked
// with the C library shared.
void Traced(PtyOptions& o, const fs::path& file) {
  if (o.Program.empty()) o.Program = QX_SHARED_LIBC_BINARY;
  o.Env.push_back(std::string("LD_PRELOAD=") + QX_IO_TRACE_SHIM);
  o.Env.push_back(std::string(qx::bench::IoTraceVariable) + "=" + file.string());
}

std::vector<qx::bench::IoRecord> ReadTrace(const fs::path& file) {
  std::vector<qx::bench::IoRecord> records;
  std::ifstream in(file, std::ios::binary);
  qx::bench::IoRecord r;
  while (in.read(reinterpret_cast<char*>(&r), sizeof r)) records.push_back(r);
  return records;
}

// Microseconds from each read that returned Key to the first write after it.
std::vector<double> KeySpans(const std::vector<qx::bench::IoRecord>& trace, uint8_t key) {
  std::vector<double> spans;
  for (size_t i = 0; i < trace.size(); ++i) {
    if (trace[i].Kind != qx::bench::IoKind::Read || trace[i].First != key) continue;
    for (size_t j = i + 1; j < trace.size(); ++j)
      if (trace[j].Kind == qx::bench::IoKind::Write) {
        spans.push_back(static_cast<double>(trace[j].Ns - trace[i].Ns) / 1000);
        break;
      }
  }
  return spans;
}

// --- keys -----------------------------------------------------------------

struct KeyFigures {
  double Median = 0, P99 = 0;  // ms, the key written until box C is on the emulated screen
  std::vector<double> Spans;   // us, inside the process, when traced
};

// One session's presses of C. At a prompt each is closed again with a
// space (the box's erase runs); while a document streams, the same.
// The presses of a key session: at a prompt, or while a document streams.
int Presses(bool streaming) { return Short ? 3 : streaming ? 20 : 10; }

KeyFigures KeyRun(bool streaming, const std::string& program, const std::vector<std::string>& args = {},
                  bool traced = false) {
  const int presses = Presses(streaming);
  Dir d, trace;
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
  if (traced) Traced(o, trace.path / "io");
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
    if (!s.WaitFor(BoxGone, 10000)) Fail("box C did not close");
  }
  // qx first: once it is gone the writer's next write fails (SIGPIPE is
  // ignored) rather than waiting for a reader, whatever state qx was left in.
  s.Signal(SIGTERM);
  s.WaitExit(10000);
  if (writer) writer->Finish();
  KeyFigures k;
  if (traced) {
    k.Spans = KeySpans(ReadTrace(trace.path / "io"), 'c');
    if (k.Spans.size() != ms.size()) Fail("the trace does not hold a read and a write for every press");
  }
  if (ms.empty()) return k;
  k.Median = Percentile(ms, 0.5);
  k.P99 = Percentile(ms, 0.99);
  return k;
}

// The bytes qx writes for its first screen and for box C opened at a
// prompt, for replay_frames to write as the harness's floor.
struct RecordedFrames {
  Dir Files;
  std::string First, Box;
  RecordedFrames() {
    Dir d;
    d.Write("main.kvr", "A short page.");
    PtyOptions o = QxIn(d);
    PtySession s(o);
    if (!s.WaitFor(FirstScreen, 10000)) Fail("the first screen did not come");
    s.Pump(30);
    const size_t shown = s.Output().size();
    Files.Write("first", s.Output());
    s.Send("c");
    if (!s.WaitFor(BoxComplete, 10000)) Fail("box C did not open at a prompt");
    s.Pump(30);
    Files.Write("box", s.Output().substr(shown));
    s.Signal(SIGTERM);
    s.WaitExit(10000);
    First = (Files.path / "first").string();
    Box = (Files.path / "box").string();
  }
};

void Keys() {
  const RecordedFrames frames;
  // qx wipes the box's prompt one character a step; the floor waits as long.
  const std::vector<std::string> floorArgs = {
      frames.First, frames.Box, std::to_string(qx::texts::PressAnyKeyPrompt.size()), std::to_string(qx::EraseStepMs)};
  Spread floor, atPrompt, atPromptP99, spanSessions;
  std::vector<double> spans;
  for (int pair = 0; pair < KeyPairs; ++pair) {
    floor.Add(KeyRun(false, QX_REPLAY_FRAMES, floorArgs).Median);
    const KeyFigures k = KeyRun(false, "");
    atPrompt.Add(k.Median);
    atPromptP99.Add(k.P99);
    // The span inside the process, from a traced session of its own.
    const KeyFigures traced = KeyRun(false, "", {}, true);
    if (!traced.Spans.empty()) spanSessions.Add(Percentile(traced.Spans, 0.5));
    spans.insert(spans.end(), traced.Spans.begin(), traced.Spans.end());
  }
  const std::vector<Variant> variants = Variants();
  std::vector<Spread> streaming(variants.size()), streamingP99(variants.size());
  for (int pair = 0; pair < KeyPairs; ++pair)
    for (size_t i = 0; i < variants.size(); ++i) {
      const KeyFigures k = KeyRun(true, variants[i].Program);
      streaming[i].Add(k.Median);
      streamingP99[i].Add(k.P99);
    }
  std::printf(
      "## Keys: from the key written to the terminal until box C is complete on the emulated screen\n\n"
      "%d interleaved sessions of %d presses at a prompt (replay_frames, then qx), then %d of %d while a\n"
      "document streams: the median over sessions of each session's median. Inside qx, from the `read`\n"
      "that returns the key to the frame's `write` (bench/io_trace_shim, loaded into qx alone, in a session\n"
      "of its own after each pair, on qx linked with the C library shared, which the loader can put the\n"
      "shim into): the median of all presses, with the least and the most of the sessions' medians.\n\n",
      KeyPairs, Presses(false), KeyPairs, Presses(true));
  std::printf("| where | program | median (ms) | 99th percentile (ms) |\n|---|---|---|---|\n");
  std::printf("| at a prompt | replay_frames (the floor) | %s | |\n", floor.Text("%.3f").c_str());
  std::printf("| at a prompt | qx | %s | %s |\n", atPrompt.Text("%.3f").c_str(), atPromptP99.Text("%.2f").c_str());
  for (size_t i = 0; i < variants.size(); ++i)
    std::printf("| while a document streams | %s | %s | %s |\n", variants[i].Label, streaming[i].Text("%.2f").c_str(),
                streamingP99[i].Text("%.2f").c_str());
  const double span = spans.empty() ? 0 : Percentile(spans, 0.5);
  std::printf(
      "\nInside qx, read to write: median **%.1f us** over %zu presses, sessions %s us, 99th percentile %.1f us.\n\n",
      span, spans.size(), spanSessions.Range("%.1f").c_str(), spans.empty() ? 0 : Percentile(spans, 0.99));
  const Against key = Difference(atPrompt, floor);
  Judge("key-span", "a key at a prompt, inside qx: its `read` to the frame's `write`", span, "%.1f", " us",
        spanSessions.Range("%.1f"), "the program's own bound", 30, !spans.empty());
  Judge("key-prompt", "a key at a prompt to box C on the emulated screen: qx - floor", key.Figure, "%.3f", " ms",
        key.Pairwise.Range("%.3f"), "replay_frames " + Format("%.3f ms", floor.Median()), 0.08);
  Judge("key-stream", "a key while a document streams to box C on the emulated screen", streaming.back().Median(),
        "%.2f", " ms", streaming.back().Range("%.2f"), "the program's own bound", 1);
}

// --- bytes ----------------------------------------------------------------

// The emulated screen at one moment: its cells and its cursor.
struct ScreenState {
  std::vector<qx::test::EmulatedCell> Cells;
  int Row = 0, Col = 0;
  bool CursorVisible = true;
};

ScreenState Snapshot(const VTermScreenView& v) {
  ScreenState s;
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) s.Cells.push_back(v.Cell(r, c));
  v.Cursor(s.Row, s.Col);
  s.CursorVisible = v.CursorVisible();
  return s;
}

bool SameCell(const qx::test::EmulatedCell& a, const qx::test::EmulatedCell& b) {
  return a.Char == b.Char && a.Fore == b.Fore && a.Back == b.Back && a.Bold == b.Bold && a.Underline == b.Underline &&
         a.Blink == b.Blink && a.Reverse == b.Reverse;
}

size_t Digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : 3; }

// ESC [ row ; col H, the column left out for the first.
size_t CursorAddress(int row, int col) { return 3 + Digits(row + 1) + (col == 0 ? 0 : 1 + Digits(col + 1)); }

// The least SGR from the colours Pen (none: not known) to those of Cell:
// ESC [, each part that differs (a foreground or background of 16 colours
// takes two digits; an attribute on one, off two), separators, m.
size_t Sgr(const qx::test::EmulatedCell* pen, const qx::test::EmulatedCell& cell) {
  size_t parts = 0, digits = 0;
  auto part = [&](bool differs, size_t n) {
    if (!differs) return;
    ++parts;
    digits += n;
  };
  part(!pen || pen->Fore != cell.Fore, 2);
  part(!pen || pen->Back != cell.Back, 2);
  part(!pen || pen->Blink != cell.Blink, cell.Blink ? 1 : 2);
  part(!pen || pen->Bold != cell.Bold, cell.Bold ? 1 : 2);
  part(!pen || pen->Underline != cell.Underline, cell.Underline ? 1 : 2);
  part(!pen || pen->Reverse != cell.Reverse, cell.Reverse ? 1 : 2);
  return parts == 0 ? 0 : 3 + digits + parts - 1;
}

size_t GlyphBytes(char32_t ch) { return ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4; }

// The least a terminal needs to go from Before to After in plain
// characters, as every terminal takes them: each changed cell written, a
// cursor address (or CR LF to the next row's start) before a run of them,
// or the unchanged cells between two runs written again where that is
// shorter, the least SGR where the colours change (Pen: the colours the
// terminal is left in, carried from frame to frame; not known at first),
// and the cursor put where After has it (and shown or hidden). Erasing by count or repeating a character is left out:
// not every terminal erases in the current background or knows REP.
struct Pen {
  bool Known = false;
  qx::test::EmulatedCell Colours;
};

size_t LeastBytes(const ScreenState& before, const ScreenState& after, Pen& terminalPen) {
  size_t bytes = 0;
  int row = before.Row, col = before.Col;  // -1: not known (past the last column)
  bool& penKnown = terminalPen.Known;
  qx::test::EmulatedCell& pen = terminalPen.Colours;
  auto write = [&](const qx::test::EmulatedCell& cell) {
    bytes += Sgr(penKnown ? &pen : nullptr, cell) + GlyphBytes(cell.Char);
    pen = cell;
    penKnown = true;
    if (++col >= 80) row = col = -1;
  };
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      const size_t i = static_cast<size_t>(r * 80 + c);
      if (SameCell(before.Cells[i], after.Cells[i])) continue;
      if (row != r || col != c) {
        size_t jump = c == 0 && r == row + 1 && row >= 0 ? 2 : CursorAddress(r, c);
        if (row == r && col >= 0 && col < c) {
          // Writing the cells between again, against jumping over them.
          size_t again = 0;
          bool known = penKnown;
          qx::test::EmulatedCell p = pen;
          for (int k = col; k < c; ++k) {
            const qx::test::EmulatedCell& cell = after.Cells[static_cast<size_t>(r * 80 + k)];
            again += Sgr(known ? &p : nullptr, cell) + GlyphBytes(cell.Char);
            p = cell;
            known = true;
          }
          if (again < jump) {
            for (int k = col; k < c; ++k) write(after.Cells[static_cast<size_t>(r * 80 + k)]);
            jump = 0;
          }
        }
        bytes += jump;
        row = r;
        col = c;
      }
      write(after.Cells[i]);
    }
  if (row != after.Row || col != after.Col) bytes += CursorAddress(after.Row, after.Col);
  if (before.CursorVisible != after.CursorVisible) bytes += 6;  // ESC [ ? 2 5 h
  return bytes;
}

// A box opening and closing over a full screen of text, and the prompt
// taking a key to the next page: the bytes qx writes, frame by frame (each
// `write` the shim noted), against the least a terminal needs for the
// cells each frame changed on libvterm's screen.
void Bytes() {
  Dir d, trace;
  std::string doc, next;
  for (size_t n = 0; n < 30; ++n) doc += Line(n);
  for (size_t n = 100; n < 110; ++n) next += Line(n);
  d.Write("main.kvr", doc + static_cast<char>(qx::PageBreakChar) + next);
  const std::vector<std::string> nextRows = ScreenRowsOf(next);
  PtyOptions o = QxIn(d);
  Traced(o, trace.path / "io");
  PtySession s(o);
  bool shown = s.WaitFor(PromptShown, 10000);
  s.Pump(30);
  s.Send("c");
  shown = shown && s.WaitFor(BoxComplete, 10000);
  s.Pump(30);
  s.Send(" ");
  shown = shown && s.WaitFor(BoxGone, 10000);
  s.Pump(30);
  s.Send(" ");
  // The next page on a cleared view area, from its top row.
  shown =
      shown &&
      s.WaitFor([&](const VTermScreenView& v) { return Trimmed(v.RowText(2)) == nextRows.front() && PromptShown(v); },
                10000);
  s.Pump(30);
  if (!shown) Fail("the scene's screens did not come: the prompt, box C, the box gone, the next page");
  const std::string output = s.Output();
  std::vector<std::string> expected;
  for (int r = 0; r < 25; ++r) expected.push_back(s.Screen().RowText(r));
  s.Signal(SIGTERM);
  s.WaitExit(10000);

  // The frames replayed: those before the first key draw the start.
  VTermScreenView v;
  size_t at = 0, qxBytes = 0, least = 0, frames = 0;
  bool keyRead = false;
  Pen pen;
  ScreenState before = Snapshot(v);  // each frame's screen, the next one's before
  for (const qx::bench::IoRecord& r : ReadTrace(trace.path / "io")) {
    if (r.Kind == qx::bench::IoKind::Read) keyRead = true;
    if (r.Kind != qx::bench::IoKind::Write) continue;
    const size_t n = static_cast<size_t>(r.Bytes);
    if (at + n > output.size()) break;  // written as qx ended
    // The start's frames leave the colours the terminal is in.
    v.Feed(output.substr(at, n));
    ScreenState after = Snapshot(v);
    const size_t needed = LeastBytes(before, after, pen);
    before = std::move(after);
    if (keyRead) {
      least += needed;
      qxBytes += n;
      ++frames;
    }
    at += n;
  }
  for (int r = 0; r < 25; ++r)
    if (v.RowText(r) != expected[static_cast<size_t>(r)]) {
      Fail("the scene's frames, replayed from the trace, do not give the screen");
      break;
    }
  if (frames == 0) Fail("the trace holds no frame after the first key");
  const double ratio = least ? static_cast<double>(qxBytes) / static_cast<double>(least) : 0;
  std::printf(
      "## Bytes: a box opened and closed over a full screen of text, a prompt taking a key\n\n"
      "| frames | bytes qx wrote | the least for the cells changed | against the least |\n|---|---|---|---|\n"
      "| %zu | %zu | %zu | %.3f |\n\n",
      frames, qxBytes, least, ratio);
  Judge("bytes", "a box opened and closed over a screen of text, a prompt taking a key: qx's bytes", ratio, "%.3f", "x",
        "", Format("the least for the cells changed, %.0f bytes", static_cast<double>(least)), 1.2, frames > 0);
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
    // Waiting for a key takes no CPU at all: the least run time counted fails.
    const Spread& q = cpu.back();
    Judge(inBox ? "idle-box" : "idle-prompt",
          Format("CPU in %.1f s ", ms / 1000.0) + (inBox ? "in an open box" : "at a prompt") + ", the most of the runs",
          q.Most(), "%.3f", " ms", q.Range("%.3f"), "the program's own bound", 0);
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

// qx's peak resident size once it shows the end prompt, in KiB; and that
// peak less the pages of files mapped (its binary, the C library, the
// locale) as they are then, which leaves the peak of its own memory: the
// mapped pages come and go with what the page cache holds (1.8-2.1 MiB of
// a 2.2 MiB peak from run to run), a spread wider than the growth judged.
struct Peak {
  long Total = -1, Own = -1;
};

Peak PeakAt(const PtyOptions& o) {
  PtySession s(o);
  if (!s.WaitForOutput(Prompt, 600000)) Fail("qx did not reach its prompt");
  const long peak = qx::test::ProcessStatus(s.Pid(), "VmHWM"), files = qx::test::ProcessStatus(s.Pid(), "RssFile");
  if (peak < 0 || files < 0) Fail("the peak resident size (/proc/PID/status) cannot be read");
  s.Send(" ");
  s.WaitExit(10000);
  return {peak, peak - files};
}

long PeakAtPrompt(const PtyOptions& o) { return PeakAt(o).Total; }

Peak MemoryRun(size_t size, const std::string& program, Given given) {
  Dir d;
  mkfifo((d.path / "main.kvr").c_str(), 0600);
  FifoWriter writer(d.path / "main.kvr", size);
  PtyOptions o = QxIn(d, false);
  o.Program = program;
  if (given == Given::Folder) {
    o.Directory = fs::temp_directory_path().string();
    o.Args = {d.path.string()};
  }
  const Peak peak = PeakAt(o);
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
  const int runs = Short ? 1 : Pairs;
  std::printf("## Memory: peak resident size, %d interleaved runs\n\n", runs);
  std::printf(
      "The document streams through a FIFO, so that its size costs no disk; qx runs in the issue's\n"
      "folder (`qx`) or elsewhere with the folder named (`qx DIR`).\n\n");
  std::printf(
      "| document | given as | program | peak RSS (KiB) | less the files mapped (KiB) |\n|---|---|---|---|---|\n");
  // [given][size][variant]: the small and the large document in turn, run by run.
  const size_t sizes[] = {size_t{1} << 20, large};
  std::vector<Spread> peak[2][2], own[2][2];
  for (int given = 0; given < 2; ++given)
    for (int size = 0; size < 2; ++size) {
      peak[given][size].resize(variants.size());
      own[given][size].resize(variants.size());
    }
  for (int run = 0; run < runs; ++run)
    for (int given = 0; given < 2; ++given)
      for (int size = 0; size < 2; ++size)
        for (size_t i = 0; i < variants.size(); ++i) {
          const Peak p = MemoryRun(sizes[size], variants[i].Program, given == 0 ? Given::Here : Given::Folder);
          peak[given][size][i].Add(static_cast<double>(p.Total));
          own[given][size][i].Add(static_cast<double>(p.Own));
        }
  for (int size = 0; size < 2; ++size)
    for (int given = 0; given < 2; ++given)
      for (size_t i = 0; i < variants.size(); ++i)
        std::printf("| %zu MiB | %s | %s | %s | %s |\n", sizes[size] >> 20, given == 0 ? "`qx`" : "`qx DIR`",
                    variants[i].Label, peak[given][size][i].Text("%.0f").c_str(),
                    own[given][size][i].Text("%.0f").c_str());
  double most = 0;
  for (int given = 0; given < 2; ++given) {
    const Spread &small = own[given][0].back(), &big = own[given][1].back();
    const Against growth = Ratio(big, small);
    const char* form = given == 0 ? "`qx`" : "`qx DIR`";
    Judge(given == 0 ? "memory-growth" : "memory-growth-dir",
          std::string("peak resident size less the files mapped, ") + form +
              Format(", %.0f MiB document against 1 MiB", static_cast<double>(large >> 20)),
          growth.Figure, "%.3f", "x", growth.Pairwise.Range("%.3f"), "1 MiB " + Format("%.0f KiB", small.Median()),
          1.05);
    most = std::max({most, peak[given][0].back().Most(), peak[given][1].back().Most()});
  }
  Judge("memory-peak", "peak resident size, `qx` and `qx DIR`, either document: the most of the runs", most, "%.0f",
        " KiB", "", "the program's own bound", 3072);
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
  const RecordedFrames frames;
  const std::vector<Variant> variants = Variants();
  // A launch moves by a millisecond or two from run to run (the harness
  // forks twice for each), against a target of half a millisecond: many
  // more runs than the other figures take, for a steady median.
  const int runs = Short ? 3 : 100;
  Spread floor;
  std::vector<Spread> ms(variants.size());
  for (int run = 0; run < runs; ++run) {
    floor.Add(StartRun(d, QX_REPLAY_FRAMES, {frames.First}));
    for (size_t i = 0; i < variants.size(); ++i) ms[i].Add(StartRun(d, variants[i].Program));
  }
  std::printf(
      "## Start: launch to the first complete screen, %d interleaved runs\n\n"
      "The floor: replay_frames, static, writing qx's first screen in one `write`.\n\n",
      runs);
  std::printf("| program | ms |\n|---|---|\n");
  std::printf("| replay_frames (the floor) | %s |\n", floor.Text("%.2f").c_str());
  for (size_t i = 0; i < variants.size(); ++i)
    std::printf("| %s | %s |\n", variants[i].Label, ms[i].Text("%.2f").c_str());
  std::printf("\n");
  const Against start = Difference(ms.back(), floor);
  Judge("start", "launch to the first full screen: qx - floor", start.Figure, "%.2f", " ms",
        start.Pairwise.Range("%.2f"), "replay_frames " + Format("%.2f ms", floor.Median()), 0.5);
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
  if (Short) Pairs = KeyPairs = 1;
  KeyPairs = std::max(KeyPairs, Pairs);
  if (const char* before = std::getenv("QX_BEFORE")) Before = before;
  if (what.empty()) what = {"start", "keys", "bytes", "idle", "stream", "stream-ascii", "memory"};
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
    else if (w == "bytes")
      Bytes();
    else if (w == "floors") {
      Start();  // both against their floor
      Keys();
    } else {
      std::fprintf(stderr,
                   "usage: terminal_bench [--short] [stream|stream-ascii|keys|bytes|idle|memory|start|floors]...\n");
      return 2;
    }
    std::fflush(stdout);
  }
  const bool missed = PrintTargets();
  return Failed || missed ? 1 : 0;
}
