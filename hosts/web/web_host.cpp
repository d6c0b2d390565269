#include "hosts/web/web_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "hosts/web/issue_names.h"
#include "platform/dos_names.h"
#include "platform/runtime.h"

namespace qx {

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& folder, const std::string& part) {
  return folder.empty() ? part : folder + "/" + part;
}

// The entry of Folder that is Part in DOS's eyes, when there is one.
std::optional<std::string> EntryLike(const std::string& folder, const std::string& part) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* e = ::readdir(dir)) {
    if (SameDosName(e->d_name, part)) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& body) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < body.size()) {
    const ssize_t n = ::write(fd, body.data() + done, body.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return ::close(fd) == 0 && done == body.size();
}

Availability Failure(uint16_t code, std::string_view name, const std::string& why) {
  return {Availability::Status::Failed, code, "cannot fetch " + std::string(name) + ": " + why};
}

// The page's clock to the keyboard's pacing, which counts whole milliseconds.
uint64_t Millisecond(double ms) { return ms > 0 ? static_cast<uint64_t>(ms) : 0; }

}  // namespace

WebHost::WebHost(BrowserPort& port, IssueSource source) : port_(port), source_(std::move(source)) {
  resumedAt_ = port_.Now();
  // Keys typed before the program started wait for its first poll.
  TakeTyped();
}

void WebHost::TakeTyped() {
  for (int k : port_.TakeKeys()) keyboard_.StoreKey(k);
  if (keyboard_.TakeBell()) {
    Note(HostRequest::Kind::Bell, 1);
    port_.Bell();
  }
}

void WebHost::Note(HostRequest::Kind what, double value, double extra, std::string url) {
  HostRequest entry{what, port_.Now(), value, extra, std::move(url)};
  port_.Record(entry);
  // The log is for tests; a run longer than it keeps its first requests.
  if (log_.size() < LogCapacity) log_.push_back(std::move(entry));
}

template <typename Wait>
void WebHost::Suspend(Wait wait) {
  port_.Present();
  wait();
  if (port_.StopAsked()) Stop(Abandoned);
  TakeTyped();
  resumedAt_ = port_.Now();
  lastCheck_ = 0;
  keyboard_.WaitEnded();
}

bool WebHost::KeyAvailable() {
  if (keyboard_.KeyWaiting()) return true;
  // Most polls only count (see Keyboard's pacing); a look checks the slice.
  if (!keyboard_.CountPoll()) return false;
  const double now = port_.Now();
  if (!keyboard_.Look(Millisecond(now))) return false;
  const double ran = now - resumedAt_;
  if (ran < SliceMs) {
    lastCheck_ = ran;
    return false;
  }
  Note(HostRequest::Kind::Yield, ran, lastCheck_);
  Suspend([this] { port_.Yield(); });
  return keyboard_.KeyWaiting();
}

uint32_t WebHost::PollQuietly(uint32_t wanted) {
  // The polls KeyAvailable would make within the time slice; the one that
  // finds the slice used up (and yields) is left to it.
  if (keyboard_.KeyWaiting()) return 0;
  uint32_t made = 0;
  for (;;) {
    const uint32_t counted = std::min(keyboard_.QuietPolls(), wanted - made);
    keyboard_.SkipPolls(counted);
    made += counted;
    if (made == wanted) return made;
    const double now = port_.Now();
    const double ran = now - resumedAt_;
    const bool looks = keyboard_.WouldLook(Millisecond(now));
    if (looks && ran >= SliceMs) return made;
    keyboard_.CountPoll();
    if (looks) {
      keyboard_.Look(Millisecond(now));
      lastCheck_ = ran;
    }
    ++made;
  }
}

int WebHost::ReadKey() {
  while (!keyboard_.KeyWaiting()) {
    Note(HostRequest::Kind::WaitForKey, 0);
    Suspend([this] { port_.WaitForKey(); });
  }
  keyboard_.WaitEnded();
  return keyboard_.TakeKey();
}

void WebHost::ToneOn(uint16_t hz) {
  Note(HostRequest::Kind::Tone, hz);
  port_.Tone(hz);
}

void WebHost::ToneOff() {
  Note(HostRequest::Kind::Tone, 0);
  port_.Tone(0);
}

void WebHost::Bell() {
  Note(HostRequest::Kind::Bell, 0);
  port_.Bell();
}

void WebHost::Sleep(uint16_t ms) {
  const double now = port_.Now();
  const double from = now - pauseEnd_ <= PauseChainMs ? pauseEnd_ : now;
  const double deadline = from + ms;
  pauseEnd_ = deadline;
  Note(HostRequest::Kind::Sleep, ms, deadline);
  Suspend([this, deadline] { port_.SleepUntil(deadline); });
}

bool WebHost::HoldsAnIssue() {
  if (source_.What != IssueSource::Kind::Folder) return true;
  for (std::string_view name : {MainFileName, ControlFileName}) {
    Availability answer = MakeAvailable(name);
    if (answer.What != Availability::Status::Ready) {
      held_ = HeldAnswer{std::string(name), std::move(answer)};
      return true;
    }
    if (Exists(FindDosName(names_, std::string(name)))) return true;
  }
  return false;
}

Availability WebHost::MakeAvailable(std::string_view name) {
  if (held_ && held_->Name == name) {
    Availability answer = std::move(held_->Answer);
    held_.reset();
    return answer;
  }
  const IssueName parts = SplitIssueName(name);
  if (parts.OutOfReach) return {Availability::Status::OutOfReach, 0, {}};
  if (source_.What != IssueSource::Kind::Folder || parts.Parts.empty()) return {};
  const std::string written(name);
  if (missing_.count(written) || Exists(FindDosName(names_, written))) return {};
  for (const std::vector<std::string>& spelling : Spellings(parts.Parts)) {
    const std::string url = AddressOf(source_.FolderUrl, spelling);
    // An address another name has tried already (one that differs only in
    // case) gave its answer then: a name costs the server only new addresses.
    if (asked_.count(url)) continue;
    // Past the limit nothing more is asked: a hostile control file of
    // missing names must not make every reader's browser hammer the site.
    if (requests_ == RequestLimit) return {};
    asked_.insert(url);
    ++requests_;
    const uint64_t left = source_.ByteLimit > fetched_ ? source_.ByteLimit - fetched_ : 0;
    FetchAnswer answer;
    Suspend([&] { answer = port_.Fetch(url, left); });
    Note(HostRequest::Kind::Fetch, answer.Status, 0, url);
    const std::string status = std::to_string(answer.Status);
    switch (answer.What) {
      case FetchAnswer::Kind::Found:
        fetched_ += answer.Body.size();
        // A file that cannot be stored is not there: its open fails as for a
        // missing one. Its folders may have been made all the same.
        Store(spelling, answer.Body);
        ForgetFolders(names_);
        return {Availability::Status::Ready, 0, {}, true};
      case FetchAnswer::Kind::Missing: continue;
      case FetchAnswer::Kind::OutOfReach: return {Availability::Status::OutOfReach, 0, {}};
      case FetchAnswer::Kind::Refused:
        return Failure(ErrorCode::AccessDenied, name, "the server refused it (" + status + ")");
      case FetchAnswer::Kind::Moved:
        return Failure(ErrorCode::AccessDenied, name, "the server sent it outside the issue's folder");
      case FetchAnswer::Kind::Failed: return Failure(ErrorCode::DiskReadError, name, "the server answered " + status);
      case FetchAnswer::Kind::Unreachable:
        return Failure(ErrorCode::DriveNotReady, name, "the server of the issue cannot be reached");
      case FetchAnswer::Kind::TooLarge:
        return Failure(
            ErrorCode::DiskReadError, name,
            "the issue is larger than the " + std::to_string(source_.ByteLimit >> 20) + " MiB the page takes");
    }
  }
  missing_.insert(written);
  return {};
}

bool WebHost::Store(const std::vector<std::string>& parts, const std::vector<uint8_t>& body) {
  std::string folder;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::optional<std::string> existing = EntryLike(folder, parts[i]);
    const std::string next = Join(folder, existing.value_or(parts[i]));
    if (!existing && ::mkdir(next.c_str(), 0755) != 0) return false;
    folder = next;
  }
  return WriteFile(Join(folder, parts.back()), body);
}

}  // namespace qx
