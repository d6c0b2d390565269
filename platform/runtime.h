#pragma once
// Run-time services: buffered text files, a bounded heap, stopping the
// program and the run-time error report.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_names.h"
#include "platform/host.h"

namespace qx {

// Stopping the program is this exception, caught in main (which hands the
// terminal back) and by tests. Report, when not empty, is the run-time error
// report to write on standard output once the console is handed back;
// Explanation says in words what failed on which file (its name as given).
struct ProgramStop {
  int Code = 0;
  std::string Report;
  std::string Explanation;
};

// The place a run-time error report names: a fixed identifier of the call
// site, shown as segment:offset. The sites are listed in docs/runtime-errors.md.
struct Place {
  uint16_t Segment = 0;
  uint16_t Offset = 0;
};

// The run-time's own places.
namespace RuntimeSites {
// The host bringing a file in just before it is opened (Host::MakeAvailable).
inline constexpr Place MakeAvailable{0x0001, 0x0010};
}  // namespace RuntimeSites

// Error codes in the PC's numbering.
namespace ErrorCode {
inline constexpr uint16_t FileNotFound = 2;
inline constexpr uint16_t PathNotFound = 3;
inline constexpr uint16_t TooManyOpenFiles = 4;
inline constexpr uint16_t AccessDenied = 5;
inline constexpr uint16_t FileExists = 80;
inline constexpr uint16_t DiskReadError = 100;
inline constexpr uint16_t DiskWriteError = 101;
inline constexpr uint16_t FileNotOpen = 103;
inline constexpr uint16_t DiskWriteProtected = 150;
inline constexpr uint16_t DriveNotReady = 152;
inline constexpr uint16_t HeapOverflow = 203;
inline constexpr uint16_t InvalidPointer = 204;
}  // namespace ErrorCode

// The PC-style code for a system error number; Kind picks the code of an
// error that has no closer match.
enum class IoKind { Open, Create, Read, Close };
uint16_t MapSystemError(int errnum, IoKind kind);

// "Runtime error NNN at SSSS:OOOO." followed by 13 10.
std::string FormatRunError(uint16_t code, Place place);
// The meaning of a run-time error code in words ("access denied").
std::string_view ErrorMeaning(uint16_t code);

[[noreturn]] void Stop(int code);
[[noreturn]] void RunError(uint16_t code, Place place, std::string explanation = {});

enum class FileState { Closed, Reading, Writing };
// What an open file is: a plain file, a pipe (or FIFO), a device (character
// or block), or a socket.
enum class FileKind { Regular, Pipe, Device, Socket };

struct TextFile {
  std::string Name;  // the whole name counts
  FileState State = FileState::Closed;
  int Fd = -1;
  bool IsStandardInput = false;
  FileKind Kind = FileKind::Regular;
  bool MayBlock = false;  // a pipe, socket or device: a read may wait
  // Read-ahead buffer: one system call fills it.
  std::unique_ptr<uint8_t[]> Buffer;
  size_t Pos = 0, Len = 0;
  bool Exhausted = false;  // the system has no more bytes

  static constexpr size_t BufferSize = 64 * 1024;

  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  // A program stopped with files open (by Stop, or a run-time error) leaves
  // them to be closed here: the descriptor is never leaked.
  ~TextFile() { Detach(); }

  // Closes the descriptor if the file owns one, and leaves the file closed.
  // Returns the close's result (0 when there was nothing to close).
  int Detach();
};

// A bounded heap: a budget of bytes, blocks taken and given back whole.
struct Heap {
  static constexpr int32_t DefaultSize = 256 * 1024;
  int32_t Size = DefaultSize;
  int32_t Used = 0;
  struct Block {
    std::unique_ptr<uint8_t[]> Memory;
    uint32_t Size;
  };
  std::vector<Block> Blocks;
};

// Character 26 ends a text file's text.
inline constexpr uint8_t EndOfFileChar = 26;

struct Runtime {
  Host& Io;  // waits for a file whose next read would wait
  uint16_t KeptError = 0;
  int KeptErrno = 0;  // the system's reason for KeptError, or 0
  Heap TheHeap;
  // The entries of the folders names have been looked up in, each read once a run.
  FolderNames Names;

  explicit Runtime(Host& io) : Io(io) {}

  void OpenForReading(TextFile& f, std::string_view name);
  uint16_t LastIoError();
  // Stops with the report of an open of F that failed with Code (from
  // LastIoError), saying why in words.
  [[noreturn]] void OpenFailed(const TextFile& f, uint16_t code, Place place);
  void CreateFile(TextFile& f, Place place);
  // ReadChar and AtEnd are asked once per document character: a character
  // already in the read-ahead buffer is answered inline (a file with bytes
  // buffered is open for reading), the rest out of line.
  uint8_t ReadChar(TextFile& f, Place place) {
    if (f.Pos < f.Len) return f.Buffer[f.Pos++];
    return ReadCharFilling(f, place);
  }
  // The characters ReadChar would give from the read-ahead buffer (AtEnd too
  // answers from it while a character follows); Skip takes N of them, as N
  // ReadChar calls would.
  std::span<const uint8_t> Buffered(const TextFile& f) const {
    return f.Pos < f.Len ? std::span<const uint8_t>(f.Buffer.get() + f.Pos, f.Len - f.Pos) : std::span<const uint8_t>();
  }
  void Skip(TextFile& f, size_t n) { f.Pos += n; }
  void ReadLine(TextFile& f, std::string& line, Place place);
  bool AtEnd(TextFile& f, Place place) {
    if (f.Pos < f.Len) return f.Buffer[f.Pos] == EndOfFileChar;
    return AtEndFilling(f, place);
  }
  // True when the next read of F will not wait: at once for a file whose
  // next character is there or that never waits; for a pipe or a device,
  // once it can be read. False when an ESC came first: it has been taken,
  // and every other key typed meanwhile waits in the keyboard.
  bool WaitForInput(TextFile& f) { return !f.MayBlock || f.Pos < f.Len || WaitForMoreInput(f); }
  void CloseFile(TextFile& f, Place place);
  // The open file is a terminal device.
  bool IsTerminal(const TextFile& f) const;
  // The open file is a device or a socket: no file of lines, but an endless
  // or waiting stream (/dev/zero, the keyboard).
  bool IsDeviceOrSocket(const TextFile& f) const {
    return f.State == FileState::Reading && (f.Kind == FileKind::Device || f.Kind == FileKind::Socket);
  }

  uint8_t* Allocate(uint32_t size, Place place);
  void Release(uint8_t* block, uint32_t size, Place place);
  int32_t FreeHeap() const { return TheHeap.Size - TheHeap.Used; }

 private:
  // Makes at least one byte available unless the file is at its end.
  bool Fill(TextFile& f, Place place);
  uint8_t ReadCharFilling(TextFile& f, Place place);
  bool AtEndFilling(TextFile& f, Place place);
  // Stops with Code's report and "cannot VERB NAME: reason", the reason the
  // system's (Errnum) when there is one, else the code's meaning.
  [[noreturn]] static void FileError(uint16_t code, Place place, const char* verb, std::string_view name, int errnum);
  void CheckReadable(const TextFile& f, Place place) const;
  bool WaitForMoreInput(TextFile& f);
};

}  // namespace qx
