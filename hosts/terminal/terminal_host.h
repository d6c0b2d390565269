#pragma once
// The host for a real terminal: raw mode on the controlling terminal, the
// screen model rendered by a TerminalWriter, the bytes typed decoded by a
// KeyDecoder into the PC's Keyboard, signals and resizes handled, and the
// terminal handed back on every way out.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "hosts/terminal/key_decoder.h"
#include "hosts/terminal/terminal_writer.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/screen_model.h"

namespace qx {

class TerminalHost : public Host {
 public:
  // Takes the terminal on standard input and output, to be written in
  // Charset (the locale's); null, with Problem said, when they are not a
  // terminal or a host already holds it.
  static std::unique_ptr<TerminalHost> Open(ScreenModel& screen, Charset charset, std::string& problem);
  // Whether Open could take the terminal, asked before anything else is
  // done; nothing is changed. Problem says why not: no terminal, or one
  // that cannot place the cursor (TERM dumb or unknown).
  static bool Usable(std::string& problem);
  ~TerminalHost() override;

  bool KeyAvailable() override;
  uint32_t PollQuietly(uint32_t wanted) override;
  int ReadKey() override;
  void ToneOn(uint16_t hz) override;
  void ToneOff() override;
  void Bell() override { pendingBell_ = true; }
  void Sleep(uint16_t ms) override;
  bool WaitUntilReadable(int fd, FileWait until) override;
  // The files are all in the file system already.
  Availability MakeAvailable(std::string_view) override { return {}; }

  // Brings the terminal up to date with the model.
  void Present();
  // The final frame, then the terminal handed back as it was; idempotent.
  void Finish();
  // When the terminal went away, ends the process as its hangup would.
  void EndAsSignalled();
  // Why the host ended the program itself, for a line on standard error
  // (empty when it did not): the reader left at the size notice.
  const std::string& EndNote() const { return endNote_; }

  // The least terminal that shows the whole screen.
  static constexpr int NeededColumns = ScreenColumns, NeededRows = ScreenRows;

 private:
  TerminalHost(ScreenModel& screen, Charset charset);
  [[noreturn]] void TerminalGone();
  bool WriteAll(const std::string& bytes);
  // What ended a PollInput.
  enum Polled : unsigned { Nothing = 0, FileReady = 1, Woken = 2, Input = 4 };
  // Reads what the terminal sent into the keyboard buffer (or into Keys),
  // waiting up to TimeoutMs (-1: until something happens) for it, for File
  // (if any) to become readable, or for a signal's wake-up.
  unsigned PollInput(int timeoutMs, int file = -1, KeyDecoder* keys = nullptr);
  // Sends the frame that brings the terminal up to date; false when it cannot be written.
  bool WriteFrame();
  void HandleEvents();
  void QuerySize();
  bool LargeEnough() const { return columns_ >= NeededColumns && rows_ >= NeededRows; }
  // One row short: the reader may take the screen without its top row.
  bool OneRowShort() const { return columns_ >= NeededColumns && rows_ == NeededRows - 1; }
  // Whether the screen is drawn, whole or, as the reader chose, one row short.
  bool Shown() const { return LargeEnough() || (OneRowShort() && shortChosen_); }
  // While text streams, one frame every FrameMs: due when that long has passed since the last.
  static constexpr uint64_t FrameMs = 16;
  bool FrameDue(uint64_t nowMs) const { return nowMs - lastPresent_ >= FrameMs; }
  // While the terminal is too small: a notice of what to do, until it is
  // large enough, the reader takes it one row short, or leaves.
  void HoldUntilLargeEnough();
  void WriteNotice();
  [[noreturn]] void LeaveAtNotice(int key);
  // The bytes a way out writes; the cursor goes to Row, Column (0-based).
  void UpdateRestoreSequence(int row, int column);
  void UpdateRestoreSequence() {
    UpdateRestoreSequence(std::max(screen_.CursorRow - writer_.HiddenRows(), 0), screen_.CursorColumn);
  }

  // The terminal's descriptors, modes and speaker live in the one record the
  // signal handlers share (terminal_host.cpp), not here.
  ScreenModel& screen_;
  TerminalWriter writer_;
  Keyboard keyboard_;
  KeyDecoder decoder_;
  std::string frame_;
  bool pendingBell_ = false;  // the document's bell, or a tone where the terminal has no speaker
  Charset charset_;
  // The terminal's modes are to be set with the next frame: at the start and
  // after a continue (another program may have changed them meanwhile).
  bool modesPending_ = true;
  bool gone_ = false;
  bool finished_ = false;
  // Without a controlling terminal no signal tells of a resize: the size is read before each frame.
  bool sizeEachFrame_ = false;
  bool noticeShown_ = false;
  // The reader took the screen one row short at the notice: kept for the
  // rest of the run, whenever the terminal is one row short again.
  bool shortChosen_ = false;
  std::string endNote_;
  int columns_ = NeededColumns, rows_ = NeededRows;
  uint64_t lastPresent_ = 0;
  int restoreRow_ = -1, restoreColumn_ = -1;  // where the restore sequence leaves the cursor
};

}  // namespace qx
