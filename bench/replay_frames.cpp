// The least a program can do for the start and key benchmarks: it writes
// the bytes qx wrote, as qx wrote them, and no more. Measured like qx, it
// gives the harness's own floor: the machine's wake-ups, the pseudo-
// terminal and the emulator.
//   replay_frames FIRST
//       writes FIRST, then ends at the first key
//   replay_frames FIRST BOX STEPS MS
//       writes FIRST; then C writes BOX, and any other key waits STEPS
//       times MS milliseconds (as qx's erase of the box's prompt does),
//       writing a cursor move after each, and writes FIRST again
// Linked static, as the smallest start there is.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr size_t FrameBytes = 65536;
char first[FrameBytes], box[FrameBytes];

long Load(const char* path, char* into) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return -1;
  const long n = read(fd, into, FrameBytes);
  close(fd);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 5) {
    std::fprintf(stderr, "usage: replay_frames FIRST [BOX STEPS MS]\n");
    return 2;
  }
  const long firstSize = Load(argv[1], first);
  const long boxSize = argc == 5 ? Load(argv[2], box) : 0;
  const int steps = argc == 5 ? std::atoi(argv[3]) : 0, ms = argc == 5 ? std::atoi(argv[4]) : 0;
  if (firstSize <= 0 || boxSize < 0) return 2;
  termios raw;
  if (tcgetattr(0, &raw) != 0) return 2;
  cfmakeraw(&raw);
  tcsetattr(0, TCSANOW, &raw);
  if (write(1, first, static_cast<size_t>(firstSize)) != firstSize) return 1;
  for (;;) {
    char key;
    if (read(0, &key, 1) != 1 || argc == 2) return 0;
    if (key == 'c') {
      if (write(1, box, static_cast<size_t>(boxSize)) != boxSize) return 1;
      continue;
    }
    for (int i = 0; i < steps; ++i) {
      pollfd none{-1, 0, 0};
      poll(&none, 1, ms);
      if (write(1, "\x1b[18;34H", 8) != 8) return 1;
    }
    if (write(1, first, static_cast<size_t>(firstSize)) != firstSize) return 1;
  }
}
