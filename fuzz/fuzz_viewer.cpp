// The whole viewer on the headless host with a random document, control
// file, key script and heap. Unless a box was refused for the heap, the
// header and the menu are as start-up painted them at every wait and at the
// end, and when the program stops every box that closed gave its heap back;
// and however it stopped, no file descriptor is left open.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "hosts/headless/headless_host.h"
#include "viewer/viewer.h"

namespace {

using namespace qx;

void WriteFile(const char* name, const std::string& bytes) { std::ofstream(name, std::ios::binary) << bytes; }

size_t OpenDescriptors() {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

// A document name from a small alphabet, so a name can only reach this directory's files.
std::string Name(FuzzedDataProvider& in) {
  static const char* names[] = {"main.kvr", "a.kvr", "b.kvr", "missing.kvr", "", "sub"};
  return names[in.ConsumeIntegralInRange<int>(0, 5)];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) std::abort();
    std::filesystem::create_directory("sub");
    return true;
  }();
  (void)ready;
  FuzzedDataProvider in(data, size);
  WriteFile("main.kvr", in.ConsumeRandomLengthString(2000));
  WriteFile("a.kvr", in.ConsumeRandomLengthString(500));
  WriteFile("b.kvr", in.ConsumeRandomLengthString(500));
  if (in.ConsumeBool()) {
    std::string control = in.ConsumeRandomLengthString(40);
    for (int n = in.ConsumeIntegralInRange<int>(0, 4); n > 0; --n) {
      control += Name(in);
      control += in.ConsumeBool() ? "\r\n" : in.ConsumeBool() ? "\r" : "\n";
    }
    WriteFile("control.kvr", control);
  } else {
    std::filesystem::remove("control.kvr");
  }

  const size_t descriptors = OpenDescriptors();
  ScreenModel screen;
  HeadlessHost host(screen);
  host.KeepScreensAtWaits(true);
  auto machine = std::make_unique<Machine>(screen, host);
  Machine& m = *machine;
  const bool smallHeap = in.ConsumeIntegralInRange<int>(0, 9) == 0;
  if (smallHeap) m.Rt.TheHeap.Size = in.ConsumeIntegralInRange<int32_t>(0, 2000);
  for (int n = in.ConsumeIntegralInRange<int>(0, 40); n > 0 && in.remaining_bytes() > 0; --n) {
    static const int keys[] = {'a', 'B', 'c', 'd', 27, 'y', 'N', ' ', 13, 3, Extended(65), Extended(89), Extended(110)};
    const int key = keys[in.ConsumeIntegralInRange<int>(0, 12)];
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
      case 0: host.Press(key); break;
      case 1: host.PressAtPoll(in.ConsumeIntegralInRange<uint64_t>(0, 3000), key); break;
      default: host.PressAt(in.ConsumeIntegralInRange<uint64_t>(0, 5000), key); break;
    }
  }

  int code = -1;
  try {
    code = m.Run().Code;
  } catch (const ScriptExhausted&) {
  }
  if (code != -1 && code != 0) std::abort();  // no file here can fail
  const int32_t freeHeap = m.Rt.FreeHeap();
  int32_t held = 0;  // what the windows still open hold (the exit box after Y, a box whose key never came)
  for (int i = 1; i <= m.Windows.WindowCount; ++i) {
    const WindowRecord& e = m.Windows.WindowTable[i];
    held += (e.X2 - e.X1 + 1) * (e.Y2 - e.Y1 + 1) * 2;
  }
  // However the program stopped, its files are closed with it.
  machine.reset();
  if (OpenDescriptors() != descriptors) std::abort();
  if (!smallHeap) {
    // The rows outside the view area, as start-up left them.
    static const ScreenModel reference = [] {
      ScreenModel s;
      HeadlessHost h(s);
      Machine fresh(s, h);
      fresh.View.ShowHeader();
      fresh.View.ShowMenuBar();
      return s;
    }();
    // Boxes never cover these rows, so this holds at every wait and at the end.
    auto intact = [](const ScreenModel& s) {
      for (int r : {0, 1, 24})
        for (int c = 0; c < ScreenColumns; ++c)
          if (s.Char(r, c) != reference.Char(r, c) || s.Attr(r, c) != reference.Attr(r, c)) std::abort();
    };
    for (const ScreenModel& s : host.ScreensAtWaits()) intact(s);
    intact(screen);
    if (freeHeap != Heap::DefaultSize - held) std::abort();
  }
  return 0;
}
