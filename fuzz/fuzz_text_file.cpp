// The buffered text file reader against a plain model of its rules, over
// arbitrary file contents and an arbitrary mix of ReadChar, ReadLine and AtEnd.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "hosts/headless/headless_host.h"
#include "platform/runtime.h"

namespace {

// What the reader must do, on the whole contents at once.
struct Model {
  std::string bytes;
  size_t pos = 0;
  bool AtEnd() const { return pos >= bytes.size() || bytes[pos] == 26; }
  uint8_t ReadChar() { return pos < bytes.size() ? static_cast<uint8_t>(bytes[pos++]) : 26; }
  std::string ReadLine() {
    std::string line;
    while (pos < bytes.size() && bytes[pos] != 13 && bytes[pos] != 26) {
      if (line.size() < 255) line += bytes[pos];
      ++pos;
    }
    if (pos < bytes.size() && bytes[pos] == 13) {
      ++pos;
      if (pos < bytes.size() && bytes[pos] == 10) ++pos;
    }
    return line;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qx;
  FuzzedDataProvider in(data, size);
  Model model;
  const size_t length = in.ConsumeIntegralInRange<size_t>(0, 3 * TextFile::BufferSize);
  // Long stretches from a short pattern, so buffer edges are crossed.
  const std::string pattern = in.ConsumeRandomLengthString(64);
  if (!pattern.empty())
    while (model.bytes.size() < length) model.bytes += pattern;
  model.bytes.resize(pattern.empty() ? 0 : length);

  const int fd = memfd_create("doc", 0);
  if (fd < 0) return 0;
  if (!model.bytes.empty() &&
      write(fd, model.bytes.data(), model.bytes.size()) != static_cast<ssize_t>(model.bytes.size()))
    std::abort();
  ScreenModel screen;
  HeadlessHost host(screen);
  Runtime rt(host);
  TextFile f;
  // The run-time opens names inside the folder it runs in, as a document's
  // are: the descriptor is named from its own folder.
  static const bool InFdFolder = ::chdir("/proc/self/fd") == 0;
  if (!InFdFolder) std::abort();
  rt.OpenForReading(f, std::to_string(fd));
  if (rt.LastIoError() != 0) std::abort();
  const Place here{0x0009, 0x0009};
  std::string line;
  for (int step = 0; step < 400 && in.remaining_bytes() > 0; ++step) {
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
      case 0:
        if (rt.ReadChar(f, here) != model.ReadChar()) std::abort();
        break;
      case 1:
        rt.ReadLine(f, line, here);
        if (line != model.ReadLine()) std::abort();
        break;
      default:
        if (rt.AtEnd(f, here) != model.AtEnd()) std::abort();
    }
  }
  rt.CloseFile(f, here);
  close(fd);
  return 0;
}
