#pragma once
// The web page's own port: each request is a call into the page's script
// (web/page.js, through the object it gives the module as qxPage). The waits
// suspend the program with Asyncify and resume it when the page's promise
// settles, so ReadKey, Sleep and a fetch keep their shape in C++.
#include "hosts/web/browser_port.h"
#include "platform/runtime.h"
#include "platform/screen_model.h"

namespace qx {

class EmscriptenPort : public BrowserPort {
 public:
  // Tells the page where the screen model lives, to draw it from.
  explicit EmscriptenPort(const ScreenModel& screen);

  double Now() override;
  void Yield() override;
  void SleepUntil(double deadline) override;
  void WaitForKey() override;
  std::vector<int> TakeKeys() override;
  void Present() override;
  void Tone(uint16_t hz) override;
  void Bell() override;
  FetchAnswer Fetch(const std::string& url, uint64_t maxBytes) override;
  void Record(const HostRequest& entry) override;
  bool StopAsked() override;

  // How the program ended: the page shows it below the final screen.
  void Finished(const ProgramStop& stop);
};

}  // namespace qx
