// Runs a program and prints its peak resident size in KiB, as wait4 gives
// it. The kernel counts a process's size before its exec in that figure, so
// a program forked from the benchmark itself would report the benchmark's
// size; this one is linked static and small, so that what it prints is the
// program's own.
// Usage: peak_rss PROGRAM [ARGUMENT]...  (the figures on the standard error)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// This process's resident size now, in KiB, or -1. Its own peak would not
// do: that too counts the size before its exec, the benchmark's.
long ResidentKiB() {
  char text[128];
  const int fd = open("/proc/self/statm", O_RDONLY);
  if (fd < 0) return -1;
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  char* rest = nullptr;
  std::strtol(text, &rest, 10);  // the whole size; the resident size follows
  const long pages = std::strtol(rest, nullptr, 10);
  return pages * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: peak_rss PROGRAM [ARGUMENT]...\n");
    return 2;
  }
  // What the child starts with, and so the least wait4 can report for it.
  const long floor = ResidentKiB();
  if (floor <= 0) return 2;
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid) return 2;
  // The floor beside, so that a reader sees what the figure stands on.
  std::fprintf(stderr, "%ld %ld\n", ru.ru_maxrss, floor);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
