#include "platform/runtime.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos_names.h"

namespace qx {

namespace {
constexpr size_t MaxLine = 255;
}  // namespace

uint16_t MapSystemError(int errnum, IoKind kind) {
  switch (errnum) {
    // A file that cannot be created for want of its folder: the path is not found.
    case ENOENT: return kind == IoKind::Create ? ErrorCode::PathNotFound : ErrorCode::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return ErrorCode::PathNotFound;
    case EMFILE:
    case ENFILE: return ErrorCode::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR: return ErrorCode::AccessDenied;
    case EEXIST: return ErrorCode::FileExists;
    case EROFS: return ErrorCode::DiskWriteProtected;
    case ENOSPC:
    case EDQUOT: return ErrorCode::DiskWriteError;
    default: break;
  }
  switch (kind) {
    case IoKind::Create: return ErrorCode::DiskWriteError;
    case IoKind::Open: return ErrorCode::AccessDenied;
    default: return ErrorCode::DiskReadError;
  }
}

std::string FormatRunError(uint16_t code, Place place) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03u at %04X:%04X.\r\n", static_cast<unsigned>(code),
                static_cast<unsigned>(place.Segment), static_cast<unsigned>(place.Offset));
  return text;
}

void Stop(int code) { throw ProgramStop{code, {}, {}}; }

std::string_view ErrorMeaning(uint16_t code) {
  switch (code) {
    case ErrorCode::FileNotFound: return "file not found";
    case ErrorCode::PathNotFound: return "path not found";
    case ErrorCode::TooManyOpenFiles: return "too many open files";
    case ErrorCode::AccessDenied: return "access denied";
    case ErrorCode::FileExists: return "file exists";
    case ErrorCode::DiskReadError: return "disk read error";
    case ErrorCode::DiskWriteError: return "disk write error";
    case ErrorCode::FileNotOpen: return "file not open";
    case ErrorCode::DiskWriteProtected: return "disk is write-protected";
    case ErrorCode::DriveNotReady: return "drive not ready";
    case ErrorCode::HeapOverflow: return "heap overflow";
    case ErrorCode::InvalidPointer: return "invalid pointer operation";
    default: return "error";
  }
}

void RunError(uint16_t code, Place place, std::string explanation) {
  throw ProgramStop{code, FormatRunError(code, place), std::move(explanation)};
}

void Runtime::FileError(uint16_t code, Place place, const char* verb, std::string_view name, int errnum) {
  std::string reason = errnum != 0 ? std::strerror(errnum) : std::string(ErrorMeaning(code));
  // The system's words begin a sentence; here they follow a colon.
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' && (reason.size() < 2 || reason[1] > 'Z'))
    reason[0] = static_cast<char>(reason[0] + 32);
  RunError(code, place, std::string("cannot ") + verb + " " + std::string(name) + ": " + reason);
}

void Runtime::OpenFailed(const TextFile& f, uint16_t code, Place place) {
  FileError(code, place, "open", f.Name, KeptErrno);
}

int TextFile::Detach() {
  const bool owned = State != FileState::Closed && !IsStandardInput && Fd >= 0;
  const int result = owned ? ::close(Fd) : 0;
  State = FileState::Closed;
  Fd = -1;
  IsStandardInput = false;
  Pos = Len = 0;
  return result;
}

void Runtime::OpenForReading(TextFile& f, std::string_view name) {
  f.Detach();
  f.Name.assign(name);
  f.Exhausted = false;

  int fd;
  if (name.empty()) {
    fd = STDIN_FILENO;
    f.IsStandardInput = true;
  } else {
    // A NUL byte would cut the name short and open another file; a name
    // that leaves the folder (a control file from a stranger's
    // archive naming /etc/passwd) reaches nothing, as a missing path.
    if (f.Name.find('\0') != std::string::npos || !StaysInside(f.Name)) {
      KeptError = ErrorCode::PathNotFound;
      KeptErrno = 0;
      return;
    }
    const Availability available = Io.MakeAvailable(f.Name);
    if (available.What == Availability::Status::OutOfReach) {
      KeptError = ErrorCode::PathNotFound;
      KeptErrno = 0;
      return;
    }
    if (available.What == Availability::Status::Failed)
      RunError(available.Code, RuntimeSites::MakeAvailable, available.Explanation);
    // The folders the host has just put files into are not as they were read.
    if (available.Stored) ForgetFolders(Names);
    // Opening a FIFO would wait in open() for its writer, deaf to the
    // terminal: it is opened without waiting, and the first read waits.
    do {
      fd = ::open(FindDosName(Names, f.Name).c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      KeptError = MapSystemError(errno, IoKind::Open);
      KeptErrno = errno;
      return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    if (!f.IsStandardInput) ::close(fd);
    f.IsStandardInput = false;
    KeptError = ErrorCode::AccessDenied;
    KeptErrno = EISDIR;
    return;
  }
  f.Fd = fd;
  f.Kind = S_ISREG(st.st_mode)                          ? FileKind::Regular
           : S_ISFIFO(st.st_mode)                       ? FileKind::Pipe
           : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? FileKind::Device
                                                        : FileKind::Socket;
  f.MayBlock = f.Kind != FileKind::Regular;
  f.State = FileState::Reading;
  // Not zeroed: only the bytes a read has put there are ever looked at, and
  // pages never written are never touched (a short document faults in one).
  // (new[] without (), as make_unique_for_overwrite does; the page's C++
  // library has no make_unique_for_overwrite.)
  if (!f.Buffer) f.Buffer = std::unique_ptr<uint8_t[]>(new uint8_t[TextFile::BufferSize]);
}

uint16_t Runtime::LastIoError() {
  uint16_t code = KeptError;
  KeptError = 0;
  return code;
}

void Runtime::CreateFile(TextFile& f, Place place) {
  f.Detach();
  if (f.Name.find('\0') != std::string::npos) FileError(ErrorCode::PathNotFound, place, "create", f.Name, 0);
  // Create only a file that does not exist, in any case: an existing file is
  // never emptied, a dangling link is never followed, and no second file is
  // made beside one whose name differs only in case.
  const std::optional<std::string> path = DosCreationName(Names, f.Name);
  if (!path) FileError(ErrorCode::FileExists, place, "create", f.Name, EEXIST);
  int fd;
  do {
    fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) FileError(MapSystemError(errno, IoKind::Create), place, "create", f.Name, errno);
  NoteCreated(Names, *path);
  f.Fd = fd;
  f.Kind = FileKind::Regular;
  f.MayBlock = false;
  f.State = FileState::Writing;
  // Reading the new file acts as reading an empty one.
  f.Exhausted = true;
}

void Runtime::CheckReadable(const TextFile& f, Place place) const {
  if (f.State == FileState::Closed) FileError(ErrorCode::FileNotOpen, place, "read", f.Name, 0);
}

bool Runtime::Fill(TextFile& f, Place place) {
  if (f.Pos < f.Len) return true;
  if (f.Exhausted) return false;
  if (f.MayBlock) {
    // Only once the file is readable (or at its end): a FIFO without its
    // writer yet would read as ended.
    pollfd p{f.Fd, POLLIN, 0};
    if (::poll(&p, 1, 0) == 0) Io.WaitUntilReadable(f.Fd, FileWait::ForFile);
  }
  ssize_t n;
  do {
    n = ::read(f.Fd, f.Buffer.get(), TextFile::BufferSize);
  } while (n < 0 && errno == EINTR);
  if (n < 0) FileError(MapSystemError(errno, IoKind::Read), place, "read", f.Name, errno);
  f.Pos = 0;
  f.Len = static_cast<size_t>(n);
  if (n == 0) {
    f.Exhausted = true;
    return false;
  }
  return true;
}

uint8_t Runtime::ReadCharFilling(TextFile& f, Place place) {
  CheckReadable(f, place);
  if (!Fill(f, place)) return EndOfFileChar;
  return f.Buffer[f.Pos++];
}

void Runtime::ReadLine(TextFile& f, std::string& line, Place place) {
  CheckReadable(f, place);
  line.clear();
  while (Fill(f, place)) {
    uint8_t c = f.Buffer[f.Pos];
    if (c == 13 || c == EndOfFileChar) break;
    if (line.size() < MaxLine) line.push_back(static_cast<char>(c));
    ++f.Pos;
  }
  if (Fill(f, place) && f.Buffer[f.Pos] == 13) {
    ++f.Pos;
    if (Fill(f, place) && f.Buffer[f.Pos] == 10) ++f.Pos;
  }
}

bool Runtime::AtEndFilling(TextFile& f, Place place) {
  CheckReadable(f, place);
  return !Fill(f, place) || f.Buffer[f.Pos] == EndOfFileChar;
}

bool Runtime::WaitForMoreInput(TextFile& f) {
  if (f.State != FileState::Reading || f.Exhausted) return true;
  pollfd p{f.Fd, POLLIN, 0};
  if (::poll(&p, 1, 0) != 0) return true;
  return Io.WaitUntilReadable(f.Fd, FileWait::ForFileOrEsc);
}

void Runtime::CloseFile(TextFile& f, Place place) {
  if (f.State == FileState::Closed) FileError(ErrorCode::FileNotOpen, place, "close", f.Name, 0);
  if (f.Detach() != 0 && errno != EINTR) FileError(MapSystemError(errno, IoKind::Close), place, "close", f.Name, errno);
}

bool Runtime::IsTerminal(const TextFile& f) const { return f.State == FileState::Reading && ::isatty(f.Fd) == 1; }

uint8_t* Runtime::Allocate(uint32_t size, Place place) {
  if (static_cast<int64_t>(size) > FreeHeap())
    RunError(ErrorCode::HeapOverflow, place,
             "the heap cannot give " + std::to_string(size) + " bytes, " + std::to_string(FreeHeap()) +
                 " are free: heap overflow");
  TheHeap.Blocks.push_back(Heap::Block{std::make_unique<uint8_t[]>(size == 0 ? 1 : size), size});
  TheHeap.Used += static_cast<int32_t>(size);
  return TheHeap.Blocks.back().Memory.get();
}

void Runtime::Release(uint8_t* block, uint32_t size, Place place) {
  auto it = std::find_if(TheHeap.Blocks.begin(), TheHeap.Blocks.end(),
                         [block](const Heap::Block& b) { return b.Memory.get() == block; });
  if (it == TheHeap.Blocks.end() || it->Size != size)
    RunError(ErrorCode::InvalidPointer, place,
             "a block of " + std::to_string(size) +
                 " bytes given back that the heap did not give: invalid pointer operation");
  TheHeap.Used -= static_cast<int32_t>(size);
  TheHeap.Blocks.erase(it);
}

}  // namespace qx
