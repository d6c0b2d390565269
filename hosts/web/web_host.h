#pragma once
// The host for a web page: the screen model drawn by the page at most once
// an animation frame, keys from the page's keyboard events typed into the
// PC's keyboard buffer at each turn the browser had (a key that finds it full
// is refused, and the bell rings once for the turn), the speaker
// through the page's audio, waits that hand the browser its turn, and the
// issue's files brought into the in-memory file system as the run-time asks
// for them. Everything it asks of the browser goes through a BrowserPort and
// is written in its log, which tests read.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hosts/web/browser_port.h"
#include "platform/dos_names.h"
#include "platform/host.h"
#include "platform/keyboard.h"

namespace qx {

// Where the issue's files come from.
struct IssueSource {
  enum class Kind {
    InMemory,  // all in the file system before the program starts (an unpacked ZIP, files chosen)
    Folder,    // fetched one by one from FolderUrl (ending in /) as they are opened
  };
  Kind What = Kind::InMemory;
  std::string FolderUrl;
  // The most bytes the page takes of an issue, counted as they arrive.
  uint64_t ByteLimit = uint64_t{64} << 20;
};

class WebHost : public Host {
 public:
  // The longest the program runs before the browser gets its turn.
  static constexpr double SliceMs = 16;
  // A pause that follows another this soon after its deadline counts from
  // that deadline, so a run of short pauses lasts as long as they add up to.
  static constexpr double PauseChainMs = 8;
  static constexpr size_t LogCapacity = 50000;
  // The exit code of a run the page ended to read another issue.
  static constexpr int Abandoned = -1;
  // The most requests one run makes of the issue's server; names that would
  // need more are not fetched, and are skipped as missing names are.
  static constexpr uint32_t RequestLimit = 1000;

  WebHost(BrowserPort& port, IssueSource source);

  bool KeyAvailable() override;
  uint32_t PollQuietly(uint32_t wanted) override;
  int ReadKey() override;
  void ToneOn(uint16_t hz) override;
  void ToneOff() override;
  // The document's character 7, logged as a Bell of Value 0; the keyboard's
  // bell for keys it refused is a Bell of Value 1.
  void Bell() override;
  void Sleep(uint16_t ms) override;
  // The in-memory file system never makes a read wait.
  bool WaitUntilReadable(int, FileWait) override { return true; }
  Availability MakeAvailable(std::string_view name) override;

  // Whether the issue's folder holds an issue, main.kvr or control.kvr in
  // a spelling the server has: asked before the program starts, as the
  // terminal looks at a folder named before it draws anything. The names
  // are fetched as the run's first opens would fetch them (main.kvr, then
  // control.kvr if main.kvr is not there), so the run asks nothing twice;
  // a fetch that fails says true, and its failure is the run's to meet at
  // that name's open. An issue in memory was checked as it was unpacked.
  // May end the run (Stop) when the page asks it to.
  bool HoldsAnIssue();

  // The last frame, once the program has ended.
  void Finish() { port_.Present(); }

  const std::vector<HostRequest>& Log() const { return log_; }
  uint64_t BytesFetched() const { return fetched_; }
  uint32_t Requests() const { return requests_; }

 private:
  void Note(HostRequest::Kind what, double value, double extra = 0, std::string url = {});
  // Draws, lets Wait run (it hands the browser its turn), then takes the keys typed meanwhile.
  template <typename Wait>
  void Suspend(Wait wait);
  // The keys the page has been given, typed into the keyboard buffer.
  void TakeTyped();
  // Stores Body at the spelling found, its folders as the file system already has them.
  bool Store(const std::vector<std::string>& parts, const std::vector<uint8_t>& body);

  BrowserPort& port_;
  IssueSource source_;
  Keyboard keyboard_;
  double resumedAt_ = 0;    // when the browser last handed control back
  double lastCheck_ = 0;    // ms run at the last clock check
  double pauseEnd_ = -1e9;  // the deadline of the last pause
  uint64_t fetched_ = 0;
  uint32_t requests_ = 0;
  std::set<std::string> asked_;    // every address fetched, whatever the answer: each is asked once
  std::set<std::string> missing_;  // names fetched and found in no spelling
  struct HeldAnswer {
    std::string Name;
    Availability Answer;
  };
  std::optional<HeldAnswer> held_;  // a failure HoldsAnIssue met, for the open of that name
  FolderNames names_;               // the file system's folders as read for the names asked
  std::vector<HostRequest> log_;
};

}  // namespace qx
