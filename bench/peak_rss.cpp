// Runs a program and prints its peak resident size in KiB, as wait4 gives
// it. The kernel counts a process's size before its exec in that figure, so
// a program forked from the benchmark itself would report the benchmark's
// size; this one is linked static and small, so that what it prints is the
// program's own.
// Usage: peak_rss PROGRAM [ARGUMENT]...  (the figures on the standard error)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: peak_rss PROGRAM [ARGUMENT]...\n");
    return 2;
  }
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid) return 2;
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  // Its own peak beside, so that a reader sees the floor under the figure.
  std::fprintf(stderr, "%ld %ld\n", ru.ru_maxrss, self.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
