#pragma once
// What the web host asks of the page it runs in: the time, a turn for the
// browser (its events, a frame), a wait, the keys typed, a frame drawn, a
// tone, a file fetched. The page's own port (web/emscripten_port.cpp) calls
// the page's script; tests give a port of their own with a clock they move.
// Every call that lets the browser run (Yield, SleepUntil, WaitForKey,
// Fetch) returns only when the browser hands control back.
#include <cstdint>
#include <string>
#include <vector>

namespace qx {

// One thing the host asked the browser for.
struct HostRequest {
  enum class Kind { Yield, Sleep, WaitForKey, Fetch, Tone, Bell };
  Kind What;
  double At;     // Now() when it was asked
  double Value;  // Yield: ms run since the last turn; Sleep: ms asked; Tone: Hz (0 silence); Fetch: status
  double Extra;  // Yield: ms run at the clock check before; Sleep: the deadline
  std::string Url;
};

struct FetchAnswer {
  enum class Kind {
    Found,        // 200: Body holds the file
    Missing,      // 404 or 410: no such file
    Refused,      // 401 or 403
    Failed,       // any other answer of the server
    Unreachable,  // no answer at all
    TooLarge,     // the body ran past the bytes allowed
    OutOfReach,   // the page would not fetch this address
    Moved,        // the server sent it to an address outside the folder
  };
  Kind What = Kind::Missing;
  int Status = 0;  // the server's answer, when it gave one
  std::vector<uint8_t> Body;
};

class BrowserPort {
 public:
  virtual ~BrowserPort() = default;
  // Milliseconds on the page's monotonic clock.
  virtual double Now() = 0;
  // Lets the browser handle its events and draw, then comes back.
  virtual void Yield() = 0;
  // Comes back at Deadline (on Now's clock) or just after.
  virtual void SleepUntil(double deadline) = 0;
  // Comes back once a key has been typed (at once when one is queued).
  virtual void WaitForKey() = 0;
  // The keys typed since they were last taken, oldest first.
  virtual std::vector<int> TakeKeys() = 0;
  // The screen model has changed: draw it at the next animation frame.
  virtual void Present() = 0;
  // The speaker: a square wave of Hz, or silence for 0.
  virtual void Tone(uint16_t hz) = 0;
  virtual void Bell() = 0;
  // GET Url, without credentials, reading at most MaxBytes of its body.
  virtual FetchAnswer Fetch(const std::string& url, uint64_t maxBytes) = 0;
  // The page wants this run to end (it is about to read another issue):
  // asked each time the browser hands control back.
  virtual bool StopAsked() { return false; }
  // The host's log grew by Entry (the page keeps a copy for its tests).
  virtual void Record(const HostRequest& entry) { (void)entry; }
};

}  // namespace qx
