// Loaded by LD_PRELOAD into qx for the benchmarks (never part of qx): each
// read from standard input that returns bytes and each write to standard
// output is noted, with the time and the bytes, into the file that
// QX_IO_TRACE names. The time of a read is taken as it returns and that
// of a write as it is called, so the span between a key and its frame is
// the process's own work. A record is written by a system call of its own
// after the calls it notes, outside the span. The variables are removed
// from the environment at load, so that programs qx starts are not traced.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "io_trace.h"

namespace {

using ReadFunction = ssize_t (*)(int, void*, size_t);
using WriteFunction = ssize_t (*)(int, const void*, size_t);

ReadFunction realRead = nullptr;
WriteFunction realWrite = nullptr;
int traceFd = -1;
// The last key's read, noted once the write after it has been made: its
// own system call is then outside the span it starts.
qx::bench::IoRecord pendingRead{};
bool readPending = false;

int64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void Note(const qx::bench::IoRecord& r) {
  // Not through write(), which is this file's own.
  [[maybe_unused]] const long ignored = syscall(SYS_write, traceFd, &r, sizeof r);
}

void NotePendingRead() {
  if (readPending) Note(pendingRead);
  readPending = false;
}

void Resolve() {
  if (!realRead) realRead = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "read"));
  if (!realWrite) realWrite = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
}

__attribute__((constructor)) void Load() {
  Resolve();
  if (const char* path = std::getenv(qx::bench::IoTraceVariable))
    traceFd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  unsetenv(qx::bench::IoTraceVariable);
  unsetenv("LD_PRELOAD");
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t size) {  // NOLINT(readability-identifier-naming)
  Resolve();
  if (fd != STDIN_FILENO || traceFd < 0) return realRead(fd, buffer, size);
  NotePendingRead();
  const ssize_t n = realRead(fd, buffer, size);
  if (n > 0) {
    pendingRead = {0, n, qx::bench::IoKind::Read, *static_cast<const uint8_t*>(buffer), {}};
    readPending = true;
    pendingRead.Ns = NowNs();  // last, as the call returns
  }
  return n;
}

extern "C" ssize_t write(int fd, const void* buffer, size_t size) {  // NOLINT(readability-identifier-naming)
  Resolve();
  if (fd != STDOUT_FILENO || traceFd < 0) return realWrite(fd, buffer, size);
  const int64_t called = NowNs();
  const ssize_t n = realWrite(fd, buffer, size);
  NotePendingRead();
  if (n > 0) Note({called, n, qx::bench::IoKind::Write, 0, {}});
  return n;
}
