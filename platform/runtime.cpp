#include "platform/runtime.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/dos_names.h"

namespace qx {

namespace {
constexpr uint8_t EndOfFileChar = 26;
constexpr size_t MaxLine = 255;
}  // namespace

uint16_t MapSystemError(int errnum, IoKind kind) {
  switch (errnum) {
    case ENOENT: return ErrorCode::FileNotFound;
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

void Stop(int code) { throw ProgramStop{code, {}}; }

void RunError(uint16_t code, Place place) { throw ProgramStop{code, FormatRunError(code, place)}; }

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
    // A NUL byte would cut the name short and open another file.
    if (f.Name.find('\0') != std::string::npos) {
      KeptError = ErrorCode::PathNotFound;
      return;
    }
    // Opening a FIFO would wait in open() for its writer, deaf to the
    // terminal: it is opened without waiting, and the first read waits.
    do {
      fd = ::open(FindDosName(f.Name).c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      KeptError = MapSystemError(errno, IoKind::Open);
      return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    if (!f.IsStandardInput) ::close(fd);
    f.IsStandardInput = false;
    KeptError = ErrorCode::AccessDenied;
    return;
  }
  f.Fd = fd;
  f.Kind = S_ISREG(st.st_mode)                          ? FileKind::Regular
           : S_ISFIFO(st.st_mode)                       ? FileKind::Pipe
           : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? FileKind::Device
                                                        : FileKind::Socket;
  f.MayBlock = f.Kind != FileKind::Regular;
  f.State = FileState::Reading;
  if (!f.Buffer) f.Buffer = std::make_unique<uint8_t[]>(TextFile::BufferSize);
}

uint16_t Runtime::LastIoError() {
  uint16_t code = KeptError;
  KeptError = 0;
  return code;
}

void Runtime::CreateFile(TextFile& f, Place place) {
  f.Detach();
  if (f.Name.find('\0') != std::string::npos) RunError(ErrorCode::PathNotFound, place);
  // Create only a file that does not exist, in any case: an existing file is
  // never emptied, a dangling link is never followed, and no second file is
  // made beside one whose name differs only in case.
  if (DosNameTaken(f.Name)) RunError(ErrorCode::FileExists, place);
  const std::string path = DosCreationName(f.Name);
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) RunError(MapSystemError(errno, IoKind::Create), place);
  f.Fd = fd;
  f.Kind = FileKind::Regular;
  f.MayBlock = false;
  f.State = FileState::Writing;
  // Reading the new file acts as reading an empty one.
  f.Exhausted = true;
}

void Runtime::CheckReadable(const TextFile& f, Place place) const {
  if (f.State == FileState::Closed) RunError(ErrorCode::FileNotOpen, place);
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
  if (n < 0) RunError(MapSystemError(errno, IoKind::Read), place);
  f.Pos = 0;
  f.Len = static_cast<size_t>(n);
  if (n == 0) {
    f.Exhausted = true;
    return false;
  }
  return true;
}

uint8_t Runtime::ReadChar(TextFile& f, Place place) {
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

bool Runtime::AtEnd(TextFile& f, Place place) {
  CheckReadable(f, place);
  return !Fill(f, place) || f.Buffer[f.Pos] == EndOfFileChar;
}

bool Runtime::WaitForMoreInput(TextFile& f) {
  if (f.State != FileState::Reading || f.Exhausted) return true;
  pollfd p{f.Fd, POLLIN, 0};
  if (::poll(&p, 1, 0) != 0) return true;
  return Io.WaitUntilReadable(f.Fd, FileWait::ForFileOrKey);
}

void Runtime::CloseFile(TextFile& f, Place place) {
  if (f.State == FileState::Closed) RunError(ErrorCode::FileNotOpen, place);
  if (f.Detach() != 0 && errno != EINTR) RunError(MapSystemError(errno, IoKind::Close), place);
}

bool Runtime::IsTerminal(const TextFile& f) const { return f.State == FileState::Reading && ::isatty(f.Fd) == 1; }

uint8_t* Runtime::Allocate(uint32_t size, Place place) {
  if (static_cast<int64_t>(size) > FreeHeap()) RunError(ErrorCode::HeapOverflow, place);
  TheHeap.Blocks.push_back(Heap::Block{std::make_unique<uint8_t[]>(size == 0 ? 1 : size), size});
  TheHeap.Used += static_cast<int32_t>(size);
  return TheHeap.Blocks.back().Memory.get();
}

void Runtime::Release(uint8_t* block, uint32_t size, Place place) {
  auto it = std::find_if(TheHeap.Blocks.begin(), TheHeap.Blocks.end(),
                         [block](const Heap::Block& b) { return b.Memory.get() == block; });
  if (it == TheHeap.Blocks.end() || it->Size != size) RunError(ErrorCode::InvalidPointer, place);
  TheHeap.Used -= static_cast<int32_t>(size);
  TheHeap.Blocks.erase(it);
}

}  // namespace qx
