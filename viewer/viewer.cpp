#include "viewer/viewer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <span>

#include "viewer/texts.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qx {

namespace {
using namespace Colour;
constexpr int ViewAreaRows = 22;

// The characters a run takes: those above 13 (the end character 26 and the
// page break apart), the carriage return and the line feed.
constexpr std::array<bool, 256> TakenInRuns = [] {
  std::array<bool, 256> taken{};
  for (int c = 14; c < 256; ++c) taken[c] = c != EndOfFileChar && c != PageBreakChar;
  taken[10] = taken[13] = true;
  return taken;
}();

// How many of the N bytes at Text a run takes, counted to the first it
// does not: sixteen at a time where the processor has SSE2 (every x86-64),
// then one at a time.
size_t TakenRun(const uint8_t* text, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i thirteen = _mm_set1_epi8(13), ten = _mm_set1_epi8(10), end = _mm_set1_epi8(EndOfFileChar);
  const __m128i pageBreak = _mm_set1_epi8(static_cast<char>(PageBreakChar));
  for (; i + 16 <= n; i += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    // 13 or less (unsigned: the lesser of it and 13 is itself), but for
    // the carriage return and the line feed; or the end or the page break.
    const __m128i lineEnd = _mm_or_si128(_mm_cmpeq_epi8(c, thirteen), _mm_cmpeq_epi8(c, ten));
    const __m128i control = _mm_andnot_si128(lineEnd, _mm_cmpeq_epi8(_mm_min_epu8(c, thirteen), c));
    const __m128i refused = _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(c, end), _mm_cmpeq_epi8(c, pageBreak)));
    if (const int mask = _mm_movemask_epi8(refused))
      return i + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(mask)));
  }
#endif
  while (i < n && TakenInRuns[text[i]]) ++i;
  return i;
}
}  // namespace

void Viewer::Run() {
  Con.BreakCheck = false;
  Con.SetWindow(1, 1, 80, 25);
  Con.ClearWindow();
  ShowHeader();
  ShowMenuBar();
  SetViewArea();
  ViewDocument(std::string(MainFileName));

  Rt.OpenForReading(ControlFile, ControlFileName);
  if (uint16_t error = Rt.LastIoError(); error != 0) {
    // Only a control file that does not exist is created; any other
    // failure to open it is reported, so an existing file is never emptied.
    if (error != ErrorCode::FileNotFound) Rt.OpenFailed(ControlFile, error, ViewerSites::OpenControlFile);
    Rt.CreateFile(ControlFile, ViewerSites::CreateControlFile);
  } else if (Rt.IsDeviceOrSocket(ControlFile)) {
    // A device or a socket holds no list of names (/dev/zero never ends a
    // line, a terminal would read the keyboard as names): it is refused as
    // a directory is. A pipe is read.
    RunError(ErrorCode::AccessDenied, ViewerSites::OpenControlFile);
  }
  Rt.ReadLine(ControlFile, ControlLine, ViewerSites::ReadFirstControlLine);
  for (;;) {
    Rt.ReadLine(ControlFile, ControlLine, ViewerSites::ReadControlLine);
    ViewDocument(ControlLine);
    if (Rt.AtEnd(ControlFile, ViewerSites::ControlFileAtEnd)) break;
    // Between two names the keyboard is polled as between two characters of
    // a document, so that a control file of names that open nothing (which
    // shows nothing and waits for no key) still hears ESC.
    if (Con.KeyWaiting()) HandleHotKey();
  }
  Rt.CloseFile(ControlFile, ViewerSites::CloseControlFile);
  Stop(0);
}

void Viewer::ShowHeader() {
  Con.SetForeground(LightCyan);
  Con.SetBackground(Blue);
  Con.MoveCursor(1, 1);
  Con.WriteText(texts::HeaderRow1);
  Con.ClearToLineEnd();
  Con.MoveCursor(1, 2);
  Con.WriteText(texts::HeaderRow2);
  Con.ClearToLineEnd();
  Con.SetBackground(Black);
  for (int i = 0; i < ViewAreaRows; ++i) {
    Con.WriteLineEnd();
    Con.ClearToLineEnd();
  }
}

void Viewer::ShowMenuBar() {
  Con.MoveCursor(1, 25);
  Con.SetBackground(Blue);
  Con.ClearToLineEnd();
  for (const texts::MenuItem& item : texts::MenuBar) {
    Con.SetForeground(item.IsKey ? Yellow : White);
    Con.WriteText(item.Text);
  }
}

void Viewer::SetViewArea() { Con.SetWindow(1, 3, 80, 24); }

void Viewer::ViewDocument(std::string name) {
  Con.SetBackground(TextBack);
  // An empty name would read standard input, which is the keyboard here:
  // skip it like a name that cannot be opened.
  if (name.empty()) return;
  Rt.OpenForReading(DocumentFile, name);
  if (Rt.LastIoError() != 0) return;
  // A terminal device would wait for keys like an empty name: skip it too.
  if (Rt.IsTerminal(DocumentFile)) {
    Rt.CloseFile(DocumentFile, ViewerSites::CloseDocument);
    return;
  }
  for (;;) {
    TakePlainRun();
    if (Con.KeyWaiting()) HandleHotKey();
    // Only the first character can be missing here (each later one was
    // awaited for the end test): its poll comes first, so a key waiting as
    // the document opens (an extended key's second half too) is taken before
    // a pipe is waited for.
    AwaitNextCharacter();
    uint8_t ch = Rt.ReadChar(DocumentFile, ViewerSites::ReadDocument);
    if (ch == PageBreakChar)
      PageBreak();
    else
      Con.WriteChar(ch);
    AwaitNextCharacter();
    if (Rt.AtEnd(DocumentFile, ViewerSites::DocumentAtEnd)) break;
  }
  Rt.CloseFile(DocumentFile, ViewerSites::CloseDocument);
  PageBreak();
}

void Viewer::TakePlainRun() {
  // Most characters of a document take every step of the loop the same way:
  // the poll finds no key and shows nothing, the character is buffered, it is
  // printable, a carriage return or a line feed (not the page break), and
  // its successor is buffered (no wait) and is not the end. A run of such
  // characters is taken at once, with the same screen, file position and
  // poll count as one by one; the first character that is not such goes
  // through the loop's steps.
  const std::span<const uint8_t> text = Rt.Buffered(DocumentFile);
  if (text.size() < 2) return;
  const size_t most = std::min<size_t>(text.size() - 1, UINT32_MAX);
  // Looked at in growing stretches, each once its polls are made: the polls
  // may stop the run long before the buffer's end (a clock tick, a frame
  // due), and the text beyond is not looked at twice.
  size_t n = 0;
  for (size_t stretch = 64;; stretch *= 2) {
    const size_t limit = std::min(most, n + stretch);
    size_t end = n + TakenRun(text.data() + n, limit - n);
    bool last = end < limit || end == most;
    // The character before the end goes through the steps: its end test
    // ends the document. (A stretch never ends just before the end: there
    // it is the last, so the character before is never taken already.)
    if (text[end] == EndOfFileChar) {
      if (end > n) --end;
      last = true;
    }
    const uint32_t wanted = static_cast<uint32_t>(end - n);
    const uint32_t made = wanted ? Con.PollQuietly(wanted) : 0;
    n += made;
    if (last || made < wanted) break;
  }
  if (n == 0) return;
  Con.WriteRun(text.data(), n);
  Rt.Skip(DocumentFile, n);
}

void Viewer::AwaitNextCharacter() {
  // A document that is a pipe may keep its next character waiting, as a
  // read would wait. ESC alone is taken meanwhile, as between two
  // characters, so that the reader can leave a pipe that stays silent;
  // every other key waits for the next poll, or for the prompt when the
  // document ends. A file whose next character is there never waits here.
  while (!Rt.WaitForInput(DocumentFile)) TakeHotKey(EscKey);
}

}  // namespace qx
