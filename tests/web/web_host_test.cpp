// The web host on a port whose clock, keys and server the test holds: when
// it gives the browser its turn, how long its pauses last, which addresses it
// fetches for a name and what it makes of each answer. Its timing is read
// from its own log of what it asked for, never from a real clock.
#include "hosts/web/web_host.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>

#include "hosts/web/issue_names.h"
#include "platform/dos_names.h"
#include "platform/runtime.h"
#include "support/scratch_dir.h"
#include "viewer/viewer.h"

namespace qx {
namespace {

using Kind = HostRequest::Kind;

// A browser whose clock moves only when told, and whose server is a table.
struct FakePort : BrowserPort {
  double Clock = 1000;
  double YieldCost = 4;         // the browser's turn
  double SleepLate = 1;         // a timer fires this late
  std::deque<int> Typed;        // keys typed so far, not yet taken
  std::deque<int> Later;        // keys typed one by one while the program waits for a key
  std::deque<int> DuringSleep;  // keys typed while the next pause lasts
  std::map<std::string, FetchAnswer> Server;
  std::vector<std::string> Requests;
  std::vector<uint16_t> Tones;
  int Bells = 0, Presents = 0, Yields = 0;
  bool Stop = false;

  double Now() override { return Clock; }
  void Yield() override {
    ++Yields;
    Clock += YieldCost;
  }
  void SleepUntil(double deadline) override {
    Clock = std::max(Clock, deadline) + SleepLate;
    Typed.insert(Typed.end(), DuringSleep.begin(), DuringSleep.end());
    DuringSleep.clear();
  }
  void WaitForKey() override {
    if (Typed.empty() && !Later.empty()) {
      Typed.push_back(Later.front());
      Later.pop_front();
    }
    if (Typed.empty()) throw std::runtime_error("waits for a key no one types");
    Clock += 100;
  }
  std::vector<int> TakeKeys() override {
    std::vector<int> keys(Typed.begin(), Typed.end());
    Typed.clear();
    return keys;
  }
  void Present() override { ++Presents; }
  void Tone(uint16_t hz) override { Tones.push_back(hz); }
  void Bell() override { ++Bells; }
  bool StopAsked() override { return Stop; }
  FetchAnswer Fetch(const std::string& url, uint64_t maxBytes) override {
    Requests.push_back(url);
    Clock += 2;
    const auto it = Server.find(url);
    if (it == Server.end()) return {FetchAnswer::Kind::Missing, 404, {}};
    FetchAnswer a = it->second;
    if (a.Body.size() > maxBytes) return {FetchAnswer::Kind::TooLarge, 200, {}};
    return a;
  }
  void Serve(const std::string& url, const std::string& body) {
    Server[url] = {FetchAnswer::Kind::Found, 200, std::vector<uint8_t>(body.begin(), body.end())};
  }
};

std::vector<HostRequest> Of(const WebHost& host, Kind kind) {
  std::vector<HostRequest> out;
  for (const HostRequest& r : host.Log())
    if (r.What == kind) out.push_back(r);
  return out;
}

TEST(WebHostTime, TheBrowserGetsItsTurnAtTheFirstClockCheckPastTheSliceAndNeverLater) {
  struct Case {
    double msPerPoll;
    int polls;
    size_t yields;
  };
  // A clock check every 64 polls and at the first poll after a turn; the
  // slice is 16 ms; the clock moves after each poll.
  const Case cases[] = {
      {0, 100000, 0},     // the clock never moves: no turn is needed
      {0.125, 128, 0},    // checks 8 ms apart: the one at 8 ms does not yield...
      {0.125, 129, 1},    // ...the next, at 16 ms, does
      {0.125, 257, 1},    // then the first poll after the turn checks, and every 64th after it:
      {0.125, 258, 2},    // the turn after 129 polls
      {0.125, 1290, 10},  //
      {0.25, 3200, 49},   // checks 16 ms apart: but for the one just after a turn, every check yields
  };
  for (const Case& c : cases) {
    FakePort port;
    port.YieldCost = 0;
    WebHost host(port, {});
    for (int i = 0; i < c.polls; ++i) {
      EXPECT_FALSE(host.KeyAvailable());
      port.Clock += c.msPerPoll;
    }
    const std::vector<HostRequest> yields = Of(host, Kind::Yield);
    EXPECT_EQ(yields.size(), c.yields) << c.msPerPoll;
    EXPECT_EQ(port.Yields, static_cast<int>(c.yields));
    for (const HostRequest& y : yields) {
      EXPECT_GE(y.Value, WebHost::SliceMs) << c.msPerPoll;  // not before the slice is up
      EXPECT_LT(y.Extra, WebHost::SliceMs) << c.msPerPoll;  // the check before did not yet find it up
    }
  }
}

TEST(WebHostTime, EveryWaitDrawsFirstAndAKeyTypedDuringATurnIsTakenAtThatPoll) {
  FakePort port;
  port.Typed = {'x'};  // typed before the program started
  WebHost host(port, {});
  port.Typed.clear();
  EXPECT_TRUE(host.KeyAvailable());  // the first poll sees it
  EXPECT_EQ(host.ReadKey(), 'x');
  EXPECT_TRUE(Of(host, Kind::WaitForKey).empty());  // it was there: no wait

  // A key typed while the browser has its turn is there when the poll that yielded returns.
  int polls = 0;
  while (!host.KeyAvailable()) {
    port.Clock += 1;
    if (++polls == 200) port.Typed.push_back('b');  // comes with the next turn
    ASSERT_LT(polls, 10000);
  }
  EXPECT_EQ(host.ReadKey(), 'b');

  const int presents = port.Presents;
  port.Later = {'q'};
  EXPECT_EQ(host.ReadKey(), 'q');
  EXPECT_EQ(Of(host, Kind::WaitForKey).size(), 1u);
  EXPECT_EQ(port.Presents, presents + 1);  // drawn before the wait
  host.Sleep(20);
  EXPECT_EQ(port.Presents, presents + 2);
}

TEST(WebHostTime, ARunOfPausesLastsWhatTheyAddUpToAndALaterPauseCountsFromNow) {
  FakePort port;
  port.SleepLate = 1.5;  // every timer fires late
  WebHost host(port, {});
  const double start = port.Clock;
  for (int i = 0; i < 30; ++i) host.Sleep(20);  // a box's erase
  const std::vector<HostRequest> sleeps = Of(host, Kind::Sleep);
  ASSERT_EQ(sleeps.size(), 30u);
  for (size_t i = 0; i < sleeps.size(); ++i) {
    EXPECT_EQ(sleeps[i].Value, 20);
    EXPECT_DOUBLE_EQ(sleeps[i].Extra, start + 20.0 * static_cast<double>(i + 1));
  }
  port.Clock += 1000;  // a second later
  host.Sleep(60);
  EXPECT_DOUBLE_EQ(Of(host, Kind::Sleep).back().Extra, port.Clock - port.SleepLate);
}

TEST(WebHostTime, ARunThePageWantsEndedStopsWhenTheBrowserNextHandsBack) {
  FakePort port;
  WebHost host(port, {});
  port.Later = {'a'};
  port.Stop = true;
  try {
    host.ReadKey();
    ADD_FAILURE() << "the run went on";
  } catch (const ProgramStop& stop) {
    EXPECT_EQ(stop.Code, WebHost::Abandoned);
  }
}

TEST(WebHostKeys, TwentyKeysTypedDuringAPauseKeepFifteenAndRingTheBellOnce) {
  FakePort port;
  WebHost host(port, {});
  for (int i = 0; i < 20; ++i) port.DuringSleep.push_back('a' + i);
  host.Sleep(600);  // a box's erase
  EXPECT_EQ(port.Bells, 1);
  const std::vector<HostRequest> bells = Of(host, Kind::Bell);
  ASSERT_EQ(bells.size(), 1u);
  EXPECT_EQ(bells[0].Value, 1) << "the keyboard's bell, not the document's";
  for (int i = 0; i < 15; ++i) EXPECT_EQ(host.ReadKey(), 'a' + i);
  EXPECT_TRUE(Of(host, Kind::WaitForKey).empty()) << "the 15 were there";
  EXPECT_FALSE(host.KeyAvailable()) << "the other 5 were refused";
  // The keyboard has room again; the next turn's keys are kept.
  port.Later = {'z'};
  EXPECT_EQ(host.ReadKey(), 'z');
  EXPECT_EQ(port.Bells, 1);
}

TEST(WebHostTime, TonesAndTheBellGoToThePortAndTheLog) {
  FakePort port;
  WebHost host(port, {});
  host.ToneOn(880);
  host.ToneOn(440);
  host.ToneOff();
  host.Bell();
  EXPECT_EQ(port.Tones, (std::vector<uint16_t>{880, 440, 0}));
  EXPECT_EQ(port.Bells, 1);
  EXPECT_EQ(Of(host, Kind::Tone).size(), 3u);
  ASSERT_EQ(Of(host, Kind::Bell).size(), 1u);
  EXPECT_EQ(Of(host, Kind::Bell)[0].Value, 0) << "the document's bell";
}

TEST(IssueNames, PartsSpellingsAndAddresses) {
  struct Case {
    const char* name;
    bool outOfReach;
    std::vector<std::string> urls;  // every spelling's address, in order
  };
  const std::string folder = "http://127.0.0.1:8000/issues/kron/";
  // clang-format off
  const Case cases[] = {
      {"main.kvr", false, {folder + "main.kvr", folder + "MAIN.KVR"}},
      {"SYSOP\\Notes.kvr", false, {folder + "SYSOP/Notes.kvr", folder + "SYSOP/NOTES.KVR", folder + "sysop/notes.kvr"}},
      {"./a//b.txt", false, {folder + "a/b.txt", folder + "A/B.TXT"}},
      {"ARTICLE10.TEXT", false, {folder + "ARTICLE10.TEXT", folder + "article10.text", folder + "ARTICLE1.TEX", folder + "article1.tex"}},
      {"WHAT?# %.KVR", false, {folder + "WHAT%3F%23%20%25.KVR", folder + "what%3F%23%20%25.kvr"}},
      {"\x82TUDE.KVR", false, {folder + "%82TUDE.KVR", folder + "%82tude.kvr"}},
      {"..\\..\\etc\\passwd", true, {}},
      {"A\\..\\B.KVR", true, {}},
      {"\\ROOT.KVR", true, {}},
      {"/ROOT.KVR", true, {}},
      {"C:\\NEWS.KVR", true, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    const IssueName n = SplitIssueName(c.name);
    EXPECT_EQ(n.OutOfReach, c.outOfReach) << c.name;
    std::vector<std::string> urls;
    if (!n.OutOfReach)
      for (const auto& s : Spellings(n.Parts)) urls.push_back(AddressOf(folder, s));
    EXPECT_EQ(urls, c.urls) << c.name;
  }
}

struct WebHostFolder : ::testing::Test {
  test::ScratchDir dir;  // the in-memory file system of the page
  FakePort port;
  const std::string F = "http://127.0.0.1:8000/kron/";
  WebHost host{port, {IssueSource::Kind::Folder, F, 64}};
};

TEST_F(WebHostFolder, EachNameIsFetchedInItsSpellingsUntilFoundAndStoredAsTheServerSpellsIt) {
  port.Serve(F + "MAIN.KVR", "main");
  port.Serve(F + "sysop/notes.kvr", "notes");
  port.Serve(F + "SYSOP/README.TXT", "readme");
  port.Serve(F + "%82TUDE.KVR", "etude");
  port.Serve(F + "WHAT%3F%23.KVR", "what");
  port.Serve(F + "ARTICLE1.TEX", "cut");
  struct Case {
    const char* name;
    size_t requests;
    const char* stored;  // the path it is stored at, or null
  };
  const Case cases[] = {
      {"main.kvr", 2, "MAIN.KVR"},
      {"MAIN.KVR", 0, "MAIN.KVR"},  // there already
      {"SYSOP\\NOTES.KVR", 2, "sysop/notes.kvr"},
      {"sysop\\readme.txt", 2, "sysop/README.TXT"},  // into the folder the file system already has
      {"\x82TUDE.KVR", 1, "\x82TUDE.KVR"},
      {"WHAT?#.KVR", 1, "WHAT?#.KVR"},
      {"ARTICLE10.TEXT", 3, "ARTICLE1.TEX"},
      {"GONE.KVR", 2, nullptr},
      {"GONE.KVR", 0, nullptr},  // known to be missing
      {"..\\..\\SECRET", 0, nullptr},
  };
  for (const Case& c : cases) {
    const size_t before = port.Requests.size();
    const Availability a = host.MakeAvailable(c.name);
    EXPECT_EQ(port.Requests.size() - before, c.requests) << c.name;
    EXPECT_EQ(a.What,
              std::string(c.name).starts_with("..") ? Availability::Status::OutOfReach : Availability::Status::Ready)
        << c.name;
    if (c.stored) {
      EXPECT_TRUE(dir.Read(c.stored).has_value()) << c.name;
      EXPECT_EQ(FindDosName(c.name), c.stored) << c.name;  // where the run-time will open it
    }
  }
  EXPECT_EQ(host.BytesFetched(), 4u + 5 + 6 + 5 + 4 + 3);
}

TEST_F(WebHostFolder, AFailedAnswerIsTheRunTimeErrorReportWithItsCode) {
  struct Case {
    FetchAnswer::Kind kind;
    int status;
    uint16_t code;
    const char* why;
  };
  const Case cases[] = {
      {FetchAnswer::Kind::Refused, 403, ErrorCode::AccessDenied, "the server refused it (403)"},
      {FetchAnswer::Kind::Failed, 500, ErrorCode::DiskReadError, "the server answered 500"},
      {FetchAnswer::Kind::Unreachable, 0, ErrorCode::DriveNotReady, "the server of the issue cannot be reached"},
      {FetchAnswer::Kind::Moved, 302, ErrorCode::AccessDenied, "the server sent it outside the issue's folder"},
  };
  for (const Case& c : cases) {
    // A run asks an address once: each case is a run of its own.
    WebHost fresh{port, {IssueSource::Kind::Folder, F, 64}};
    port.Server[F + "news.kvr"] = {c.kind, c.status, {}};
    const Availability a = fresh.MakeAvailable("news.kvr");
    EXPECT_EQ(a.What, Availability::Status::Failed) << c.why;
    EXPECT_EQ(a.Code, c.code) << c.why;
    EXPECT_EQ(a.Explanation, std::string("cannot fetch news.kvr: ") + c.why);
  }
  // The limit counts what has arrived: 64 bytes here.
  port.Serve(F + "big.kvr", std::string(65, 'x'));
  const Availability big = host.MakeAvailable("big.kvr");
  EXPECT_EQ(big.Code, ErrorCode::DiskReadError);
  EXPECT_FALSE(dir.Read("big.kvr").has_value());
}

TEST_F(WebHostFolder, TheViewerReadsAnIssueFolderAndCreatesAMissingControlFileInTheFileSystemOnly) {
  port.Serve(F + "MAIN.KVR", "Hello\r\n");
  port.Later = {13};  // the main document's prompt
  ScreenModel screen;
  Machine m(screen, host);
  EXPECT_EQ(m.Run().Code, 0);
  EXPECT_EQ(port.Requests,
            (std::vector<std::string>{F + "main.kvr", F + "MAIN.KVR", F + "control.kvr", F + "CONTROL.KVR"}));
  EXPECT_EQ(dir.Read("control.kvr"), "");  // created empty where the page keeps its files
}

TEST_F(WebHostFolder, AFolderHoldsAnIssueWhenMainOrControlIsThereAndTheRunAsksNothingTwice) {
  // What the server holds, what the check asks of it, what it says; then the run (its first document's
  // prompt answered) and every request of both.
  struct Case {
    const char* what;
    std::vector<std::string> served;
    std::vector<std::string> asked;
    bool holds;
    std::vector<std::string> all;
  };
  const std::vector<std::string> both = {"main.kvr", "MAIN.KVR", "control.kvr", "CONTROL.KVR"};
  const Case cases[] = {
      {"nothing", {}, both, false, both},
      {"MAIN.KVR", {"MAIN.KVR"}, {"main.kvr", "MAIN.KVR"}, true, both},
      {"main.kvr", {"main.kvr"}, {"main.kvr"}, true, {"main.kvr", "control.kvr", "CONTROL.KVR"}},
      {"CONTROL.KVR alone", {"CONTROL.KVR"}, both, true, both},
  };
  for (const Case& c : cases) {
    test::ScratchDir files;
    FakePort server;
    for (const std::string& name : c.served) server.Serve(F + name, name == "CONTROL.KVR" ? "Title\r\n" : "Hi\r\n");
    server.Later = {13};
    WebHost fresh{server, {IssueSource::Kind::Folder, F, 64}};
    EXPECT_EQ(fresh.HoldsAnIssue(), c.holds) << c.what;
    std::vector<std::string> asked;
    for (const std::string& name : c.asked) asked.push_back(F + name);
    EXPECT_EQ(server.Requests, asked) << c.what;
    if (!c.holds) continue;
    ScreenModel screen;
    Machine m(screen, fresh);
    EXPECT_EQ(m.Run().Code, 0) << c.what;
    std::vector<std::string> all;
    for (const std::string& name : c.all) all.push_back(F + name);
    EXPECT_EQ(server.Requests, all) << c.what;
  }
}

TEST_F(WebHostFolder, AFailureMetWhileLookingForTheIssueIsTheRunsAtThatNamesOpen) {
  port.Server[F + "main.kvr"] = {FetchAnswer::Kind::Failed, 500, {}};
  EXPECT_TRUE(host.HoldsAnIssue());  // undecided: the run says why
  EXPECT_EQ(port.Requests, std::vector<std::string>{F + "main.kvr"});
  ScreenModel screen;
  Machine m(screen, host);
  const ProgramStop stop = m.Run();
  EXPECT_EQ(stop.Code, ErrorCode::DiskReadError);
  EXPECT_EQ(stop.Explanation, "cannot fetch main.kvr: the server answered 500");
  EXPECT_EQ(port.Requests, std::vector<std::string>{F + "main.kvr"});  // asked once
}

TEST(WebHostIssue, AnIssueInMemoryIsNotLookedFor) {
  test::ScratchDir files;
  FakePort port;
  WebHost host{port, {IssueSource::Kind::InMemory, "", 64}};
  EXPECT_TRUE(host.HoldsAnIssue());
  EXPECT_TRUE(port.Requests.empty());
}

TEST_F(WebHostFolder, MissingNamesAskEachAddressOnceAndTheServerAtMostRequestLimitTimes) {
  // The first name of each pair tries both addresses; the second, the same
  // name in upper case, has none left to try.
  for (int i = 0; i < 2000; ++i) {
    const std::string n = std::to_string(i);
    for (const std::string& name : {"gone" + n + ".kvr", "GONE" + n + ".KVR"}) {
      const size_t before = port.Requests.size();
      EXPECT_EQ(host.MakeAvailable(name).What, Availability::Status::Ready) << name;
      if (i < 10) {
        EXPECT_EQ(port.Requests.size() - before, name[0] == 'g' ? 2u : 0u) << name;
      }
    }
  }
  EXPECT_EQ(port.Requests.size(), WebHost::RequestLimit);
  EXPECT_EQ(host.Requests(), WebHost::RequestLimit);
  EXPECT_EQ(std::set<std::string>(port.Requests.begin(), port.Requests.end()).size(), port.Requests.size())
      << "an address asked twice";
  // Past the limit a name the server holds is not asked for either: it is skipped as a missing one.
  port.Serve(F + "LATE.KVR", "late");
  EXPECT_EQ(host.MakeAvailable("late.kvr").What, Availability::Status::Ready);
  EXPECT_EQ(port.Requests.size(), WebHost::RequestLimit);
  EXPECT_FALSE(dir.Read("LATE.KVR").has_value());
}

TEST_F(WebHostFolder, AControlFileOfMissingNamesCostsTheServerEachAddressOnceAndAtMostTheLimit) {
  port.Serve(F + "MAIN.KVR", "Hello\r\n");
  std::string control = "names that are not there\r\n";
  for (int i = 0; i < 2000; ++i) control += "gone" + std::to_string(i % 1500) + ".kvr\r\n";
  control += "LAST.KVR\r\n";
  port.Serve(F + "CONTROL.KVR", control);
  port.Serve(F + "LAST.KVR", "the last\r\n");
  port.Later = {13};  // the main document's prompt; LAST.KVR, past the limit, shows none
  WebHost large{port, {IssueSource::Kind::Folder, F}};  // room for the control file
  ScreenModel screen;
  Machine m(screen, large);
  EXPECT_EQ(m.Run().Code, 0);
  EXPECT_EQ(port.Requests.size(), WebHost::RequestLimit);
  EXPECT_EQ(std::set<std::string>(port.Requests.begin(), port.Requests.end()).size(), port.Requests.size())
      << "an address asked twice";
  EXPECT_EQ(port.Requests.back(), F + "GONE497.KVR");  // 4 for the two files, then 2 a name
  EXPECT_EQ(m.Rt.Names.Reads, 2u) << "the folder read again only after each file stored";
}

}  // namespace
}  // namespace qx
