#include "platform/runtime.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "hosts/headless/headless_host.h"
#include "support/scratch_dir.h"

namespace qx {
namespace {

constexpr Place Here{0x0009, 0x0001};

struct RuntimeTest : ::testing::Test {
  test::ScratchDir dir;
  ScreenModel screen;
  HeadlessHost host{screen};
  Runtime rt{host};
  TextFile f;

  void Open(const std::string& name, const std::string& bytes) {
    dir.Write(name, bytes);
    rt.OpenForReading(f, name);
    ASSERT_EQ(rt.LastIoError(), 0);
  }
  std::string Line() {
    std::string line;
    rt.ReadLine(f, line, Here);
    return line;
  }
  static ProgramStop StopOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const ProgramStop& stop) {
      return stop;
    }
    ADD_FAILURE() << "the program did not stop";
    return {};
  }
};

TEST_F(RuntimeTest, ReadCharGives26AtTheEndAndAStored26EndsTheFileForAtEnd) {
  Open("empty", "");
  EXPECT_EQ(rt.ReadChar(f, Here), 26);
  EXPECT_EQ(rt.ReadChar(f, Here), 26);  // stays at the end
  EXPECT_TRUE(rt.AtEnd(f, Here));

  Open("a26b",
       "a\x1a"
       "b");
  EXPECT_FALSE(rt.AtEnd(f, Here));
  EXPECT_EQ(rt.ReadChar(f, Here), 'a');
  EXPECT_TRUE(rt.AtEnd(f, Here));
  EXPECT_EQ(rt.ReadChar(f, Here), 26);  // a stored 26 is returned and passed
  EXPECT_FALSE(rt.AtEnd(f, Here));
  EXPECT_EQ(rt.ReadChar(f, Here), 'b');
  EXPECT_TRUE(rt.AtEnd(f, Here));
}

TEST_F(RuntimeTest, ReadLineKeeps255AndPassesTheRestOfTheLineAndOneLineFeed) {
  Open("lines", std::string(300, 'x') +
                    "\r\nsecond\r\rthird\nstill third\r\n\nafter\x1a"
                    "hidden");
  EXPECT_EQ(Line(), std::string(255, 'x'));
  EXPECT_EQ(Line(), "second");
  EXPECT_EQ(Line(), "");                    // CR alone ends a line
  EXPECT_EQ(Line(), "third\nstill third");  // LF alone is an ordinary character
  EXPECT_EQ(Line(), "\nafter");             // only one LF after the CR is passed
  EXPECT_TRUE(rt.AtEnd(f, Here));           // 26 is never consumed
  EXPECT_EQ(Line(), "");
  EXPECT_EQ(rt.ReadChar(f, Here), 26);
}

TEST_F(RuntimeTest, LineLongerThanTheReadBufferStillReadsWhole) {
  std::string big(TextFile::BufferSize * 2 + 17, 'y');
  Open("big", big + "\r\nz");
  EXPECT_EQ(Line(), std::string(255, 'y'));
  EXPECT_EQ(Line(), "z");
  EXPECT_TRUE(rt.AtEnd(f, Here));
}

TEST_F(RuntimeTest, FailedOpensKeepTheirCodeOnceAndLeaveTheFileClosed) {
  struct Case {
    const char* what;
    std::function<std::string()> make;
    uint16_t code;
  };
  const Case cases[] = {
      {"missing", [] { return std::string("nothing-here"); }, ErrorCode::FileNotFound},
      {"missing directory", [] { return std::string("no-dir/file"); }, ErrorCode::FileNotFound},
      {"through a file",
       [this] {
         dir.Write("plain", "x");
         return std::string("plain/file");
       },
       ErrorCode::PathNotFound},
      {"directory",
       [] {
         std::filesystem::create_directory("sub");
         return std::string("sub");
       },
       ErrorCode::AccessDenied},
      {"NUL in the name",
       [this] {
         dir.Write("a", "x");
         return std::string("a\0b", 3);
       },
       ErrorCode::PathNotFound},
  };
  for (const Case& c : cases) {
    rt.OpenForReading(f, c.make());
    EXPECT_EQ(rt.LastIoError(), c.code) << c.what;
    EXPECT_EQ(rt.LastIoError(), 0) << c.what;
    EXPECT_EQ(f.State, FileState::Closed) << c.what;
  }
  if (geteuid() != 0) {
    dir.Write("secret", "x");
    std::filesystem::permissions("secret", std::filesystem::perms::none);
    rt.OpenForReading(f, "secret");
    EXPECT_EQ(rt.LastIoError(), ErrorCode::AccessDenied);
  }
}

TEST_F(RuntimeTest, TheHostIsAskedForEachNameJustBeforeItOpensAndItsAnswerRules) {
  dir.Write("there", "x");
  using S = Availability::Status;
  host.SetAvailability("far", {S::OutOfReach, 0, ""});
  host.SetAvailability("there-but-far", {S::OutOfReach, 0, ""});
  dir.Write("there-but-far", "x");
  struct Case {
    const char* name;
    uint16_t code;  // LastIoError after the open
  };
  const Case cases[] = {
      {"there", 0},
      {"missing", ErrorCode::FileNotFound},
      {"far", ErrorCode::PathNotFound},
      {"there-but-far", ErrorCode::PathNotFound},  // out of reach even though the file system has it
      {"\x82"
       "CAF\xC9.KVR",
       ErrorCode::FileNotFound},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    rt.OpenForReading(f, c.name);
    expected.push_back(c.name);
    EXPECT_EQ(host.NamesAsked(), expected) << c.name;
    EXPECT_EQ(rt.LastIoError(), c.code) << c.name;
    EXPECT_EQ(f.State, c.code == 0 ? FileState::Reading : FileState::Closed) << c.name;
  }
  // A name with a NUL byte never reaches the file system: the host is not asked.
  rt.OpenForReading(f, std::string("a\0b", 3));
  EXPECT_EQ(host.NamesAsked(), expected);
}

TEST_F(RuntimeTest, AHostThatFailsToBringANameInStopsTheProgramWithTheReport) {
  host.SetAvailability("NEWS.KVR", {Availability::Status::Failed, ErrorCode::DriveNotReady, "cannot fetch NEWS.KVR"});
  ProgramStop stop = StopOf([&] { rt.OpenForReading(f, "NEWS.KVR"); });
  EXPECT_EQ(stop.Code, 152);
  EXPECT_EQ(stop.Report, "Runtime error 152 at 0001:0010.\r\n");
  EXPECT_EQ(stop.Explanation, "cannot fetch NEWS.KVR");
  EXPECT_EQ(f.State, FileState::Closed);
}

TEST_F(RuntimeTest, TheWholeNameCountsNotOnlyItsFirst79Characters) {
  const std::string longName = std::string(79, 'n') + "-the-real-one";
  dir.Write(std::string(79, 'n'), "wrong");
  Open(longName, "right");
  EXPECT_EQ(rt.ReadChar(f, Here), 'r');
}

TEST_F(RuntimeTest, AnEmptyNameReadsStandardInputAndClosingLeavesItOpen) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "kb\r\n", 4), 4);
  close(fds[1]);
  int savedStdin = dup(0);
  dup2(fds[0], 0);
  close(fds[0]);
  rt.OpenForReading(f, "");
  EXPECT_EQ(rt.LastIoError(), 0);
  EXPECT_EQ(Line(), "kb");
  rt.CloseFile(f, Here);
  EXPECT_NE(fcntl(0, F_GETFD), -1);
  dup2(savedStdin, 0);
  close(savedStdin);
}

TEST_F(RuntimeTest, AFifoOpensAtOnceAndItsFirstReadWaitsForTheWriter) {
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  rt.OpenForReading(f, "pipe");  // no writer yet: does not wait
  ASSERT_EQ(rt.LastIoError(), 0);
  std::thread writer([] {
    usleep(100 * 1000);
    int fd = open("pipe", O_WRONLY);
    EXPECT_EQ(write(fd, "late\r\n", 6), 6);
    close(fd);
  });
  EXPECT_EQ(Line(), "late");  // not an empty, ended file
  EXPECT_TRUE(rt.AtEnd(f, Here));
  writer.join();
  rt.CloseFile(f, Here);
}

TEST_F(RuntimeTest, AFileLeftOpenIsClosedWithItsTextFile) {
  dir.Write("doc", "x");
  int fd;
  {
    TextFile open;
    rt.OpenForReading(open, "doc");
    fd = open.Fd;
    ASSERT_GE(fd, 0);
  }
  EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the descriptor leaked";
}

TEST_F(RuntimeTest, CreateFileMakesANewEmptyFileThatReadsAsEmpty) {
  f.Name = "control.kvr";
  rt.CreateFile(f, Here);
  EXPECT_EQ(Line(), "");
  EXPECT_TRUE(rt.AtEnd(f, Here));
  rt.CloseFile(f, Here);
  EXPECT_EQ(dir.Read("control.kvr"), std::string());
}

TEST_F(RuntimeTest, CreateFileNeverEmptiesAnExistingFileNorFollowsADanglingLink) {
  dir.Write("kept", "precious");
  f.Name = "kept";
  ProgramStop stop = StopOf([&] { rt.CreateFile(f, Here); });
  EXPECT_EQ(stop.Code, ErrorCode::FileExists);
  EXPECT_EQ(dir.Read("kept"), "precious");

  std::filesystem::create_symlink("elsewhere", "dangling");
  f.Name = "dangling";
  stop = StopOf([&] { rt.CreateFile(f, Here); });
  EXPECT_EQ(stop.Code, ErrorCode::FileExists);
  EXPECT_FALSE(std::filesystem::exists("elsewhere"));
}

TEST_F(RuntimeTest, OperationsOnAClosedFileStopWithError103AndTheReport) {
  const std::function<void()> ops[] = {
      [&] {
        rt.CloseFile(f, Place{0x0002, 0x0030});
      },
      [&] {
        rt.ReadChar(f, Place{0x0002, 0x0030});
      },
      [&] {
        rt.AtEnd(f, Place{0x0002, 0x0030});
      },
      [&] {
        std::string l;
        rt.ReadLine(f, l, Place{0x0002, 0x0030});
      },
  };
  for (const auto& op : ops) {
    ProgramStop stop = StopOf(op);
    EXPECT_EQ(stop.Code, 103);
    EXPECT_EQ(stop.Report, "Runtime error 103 at 0002:0030.\r\n");
  }
}

TEST_F(RuntimeTest, AFailingReadStopsWithAReadFault) {
  // A link in the folder: it opens, but its first read fails.
  ASSERT_EQ(::symlink("/proc/self/mem", "mem"), 0);
  rt.OpenForReading(f, "mem");
  ASSERT_EQ(rt.LastIoError(), 0);
  ProgramStop stop = StopOf([&] { rt.ReadChar(f, Place{0x0002, 0x0010}); });
  EXPECT_EQ(stop.Code, ErrorCode::DiskReadError);
  EXPECT_EQ(stop.Report, "Runtime error 100 at 0002:0010.\r\n");
}

TEST(RunErrorReport, IsThreeDigitsAndUpperCaseHexEndedByCrLf) {
  EXPECT_EQ(FormatRunError(2, Place{0x00AB, 0xCDEF}), "Runtime error 002 at 00AB:CDEF.\r\n");
  EXPECT_EQ(FormatRunError(203, Place{0x0003, 0x0010}), "Runtime error 203 at 0003:0010.\r\n");
}

TEST(RunErrorReport, SystemErrorsMapToPcCodes) {
  struct Case {
    int errnum;
    IoKind kind;
    uint16_t code;
  };
  const Case cases[] = {
      {ENOENT, IoKind::Open, 2},     {ENOTDIR, IoKind::Open, 3},   {EMFILE, IoKind::Open, 4},
      {EACCES, IoKind::Open, 5},     {EEXIST, IoKind::Create, 80}, {EIO, IoKind::Read, 100},
      {ENOSPC, IoKind::Create, 101}, {EIO, IoKind::Create, 101},   {EROFS, IoKind::Create, 150},
  };
  for (const Case& c : cases) EXPECT_EQ(MapSystemError(c.errnum, c.kind), c.code) << c.errnum;
}

TEST(HeapTest, IsABudgetThatBlocksComeFromAndGoBackToWhole) {
  ScreenModel screen;
  HeadlessHost host{screen};
  Runtime rt{host};
  rt.TheHeap.Size = 1000;
  uint8_t* a = rt.Allocate(600, Here);
  EXPECT_EQ(rt.FreeHeap(), 400);
  uint8_t* b = rt.Allocate(400, Here);
  EXPECT_EQ(rt.FreeHeap(), 0);
  try {
    rt.Allocate(1, Place{0x0003, 0x0010});
    FAIL();
  } catch (const ProgramStop& stop) {
    EXPECT_EQ(stop.Code, 203);
    EXPECT_EQ(stop.Report, "Runtime error 203 at 0003:0010.\r\n");
  }
  try {
    rt.Release(b, 399, Here);  // not the size it was allocated with
    FAIL();
  } catch (const ProgramStop& stop) {
    EXPECT_EQ(stop.Code, 204);
  }
  rt.Release(b, 400, Here);
  rt.Release(a, 600, Here);
  EXPECT_EQ(rt.FreeHeap(), 1000);
}

}  // namespace
}  // namespace qx
