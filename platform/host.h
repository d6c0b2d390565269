#pragma once
// The one seam between the PC in memory and the outside world. The console
// and the run-time talk to a Host; the viewer and the window stack never do.
#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

// A key as the PC keyboard gives it: a character 0-255, or an extended key
// (function and cursor keys, Alt combinations) as ExtendedKey + scan code.
inline constexpr int ExtendedKey = 0x100;
constexpr int Extended(int scanCode) { return ExtendedKey + scanCode; }
constexpr bool IsExtended(int key) { return key >= ExtendedKey; }

// What a host says of a name the run-time is about to open.
struct Availability {
  enum class Status {
    Ready,       // open it as usual: it is there, or it does not exist
    OutOfReach,  // the name leaves the issue: it cannot be opened
    Failed,      // bringing it in failed: the run-time error report
  };
  Status What = Status::Ready;
  uint16_t Code = 0;        // Failed: the run-time error code
  std::string Explanation;  // Failed: what failed on which file, in words
  // Ready: the host has just put files into the file system, so folders
  // whose entries were read before may hold more now.
  bool Stored = false;
};

// What ends a wait for a file: only the file, or the file or an ESC.
enum class FileWait { ForFile, ForFileOrEsc };

class Host {
 public:
  virtual ~Host() = default;

  // True when a key is waiting; must be cheap, it is asked before every
  // document character.
  virtual bool KeyAvailable() = 0;
  // Makes up to Wanted polls as KeyAvailable would, for as long as each
  // would answer false and do nothing that shows (count, read the clock):
  // no look for keys, no frame. Says how many it made; the caller then takes
  // that many characters as if each had been polled before. 0 when it cannot
  // tell.
  virtual uint32_t PollQuietly(uint32_t /*wanted*/) { return 0; }
  // Waits for a key (the screen is brought up to date first).
  virtual int ReadKey() = 0;
  // The speaker: a steady tone of Hz until ToneOff or the next ToneOn.
  virtual void ToneOn(uint16_t hz) = 0;
  virtual void ToneOff() = 0;
  // Character 7 written to the console.
  virtual void Bell() = 0;
  // Waits Ms milliseconds (the screen is brought up to date first).
  virtual void Sleep(uint16_t ms) = 0;
  // A read of Fd would wait (a pipe, a FIFO without its writer yet, a
  // device): bring the screen up to date and wait until Fd can be read (or
  // is at its end, or failing): true. Keys that arrive meanwhile wait in the
  // keyboard buffer. ForFileOrEsc watches the keyboard for ESC meanwhile
  // (Keyboard::WatchForEsc): an ESC waiting or typed ends the wait at once,
  // taken out of the keys: false.
  virtual bool WaitUntilReadable(int fd, FileWait until) = 0;
  // Just before the run-time opens Name for reading. A host whose files come
  // from elsewhere (a web page reading an issue's folder from its server)
  // puts the file into the file system now; where every file is there
  // already (a terminal), it does nothing and says Ready.
  virtual Availability MakeAvailable(std::string_view name) = 0;
};

}  // namespace qx
