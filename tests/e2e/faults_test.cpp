// Faults around the running program: documents that arrive slowly or fail,
// and a terminal that stops reading.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/fixtures.h"
#include "support/pty_session.h"

namespace qx {
namespace {

using test::PtyOptions;
using test::PtySession;
using test::SameSettings;
using test::VTermScreenView;

const std::string& Prompt = test::PagePrompt;

using FaultTest = test::TerminalFixture;

TEST_F(FaultTest, AFifoDocumentIsShownAsItArrivesAndHotKeysActBetweenItsCharacters) {
  ASSERT_EQ(mkfifo((dir.Path() / "main.kvr").c_str(), 0600), 0);
  PtySession s(Options());
  const int fifo = open((dir.Path() / "main.kvr").c_str(), O_WRONLY);  // waits for qx to open it
  ASSERT_GE(fifo, 0);
  ASSERT_EQ(write(fifo, "first part", 10), 10);
  ASSERT_TRUE(s.WaitForText("first part")) << "shown while the rest has not come";
  // A key typed while the document waits is read, and left waiting for the
  // poll before the next character.
  ASSERT_TRUE(s.SendAndWaitUntilRead("c")) << "the key was read";
  ASSERT_EQ(s.InputPending(), 0);
  EXPECT_FALSE(s.Screen().Contains("KVR Bulletin Boards")) << "no box while the document waits";
  ASSERT_EQ(write(fifo, " then more", 10), 10);
  ASSERT_TRUE(s.WaitForText("KVR Bulletin Boards"));
  s.Pump(100);
  EXPECT_FALSE(s.Screen().Contains("then more")) << "the box holds the stream";
  s.Send(" ");
  ASSERT_TRUE(s.WaitForText("first part then more"));
  close(fifo);
  ASSERT_TRUE(s.WaitForText(Prompt));
  s.Send(" ");
  ExpectExitCode(s.WaitExit(), 0);
}

TEST_F(FaultTest, AReadThatFailsEndsWithTheReportAndTheTerminalHandedBack) {
  std::filesystem::create_symlink("/proc/self/mem", dir.Path() / "mem.kvr");  // opens, but its first read fails
  dir.Write("control.kvr", "list\r\nmem.kvr\r\n");
  dir.Write("main.kvr", "before the failure");
  PtySession s(Options());
  ASSERT_TRUE(s.WaitForText(Prompt));
  s.Send(" ");
  ExpectExitCode(s.WaitExit(), 100);
  EXPECT_TRUE(s.Screen().Contains("Runtime error 100 at 0002:0010."));
  EXPECT_TRUE(SameSettings(s.Settings(), s.SettingsBefore()));
}

TEST_F(FaultTest, AControlFileThatIsADeviceEndsWithTheReportNeverReadingIt) {
  // /dev/zero would never end a line; /dev/tty would read the keyboard as names.
  for (const char* device : {"/dev/zero", "/dev/tty"}) {
    test::ScratchDir d;
    std::filesystem::create_symlink(device, d.Path() / "control.kvr");
    d.Write("main.kvr", "before the control file");
    PtyOptions o = Options();
    o.Directory = d.Path().string();
    PtySession s(o);
    ASSERT_TRUE(s.WaitForText(Prompt)) << device;
    s.Send(" ");
    ExpectExitCode(s.WaitExit(), 5);
    EXPECT_TRUE(s.Screen().Contains("Runtime error 005 at 0002:0040.")) << device;
    EXPECT_TRUE(SameSettings(s.Settings(), s.SettingsBefore())) << device;
  }
}

TEST_F(FaultTest, ATerminalThatStopsReadingHoldsTheProgramWithoutLosingKeys) {
  std::string doc;
  for (int i = 0; doc.size() < (8u << 20); ++i)
    doc += "streaming line " + std::to_string(i) + " of the long document\r\n";
  doc += "THE LAST LINE\r\n";
  dir.Write("main.kvr", doc);
  PtySession s(Options());
  s.Pump(50);
  // Stop reading: qx fills the terminal's buffer and waits in its write.
  usleep(500 * 1000);
  s.Send("c");
  ASSERT_TRUE(s.WaitForText("KVR Bulletin Boards", 20000)) << "the key was kept";
  s.Send(" ");
  ASSERT_TRUE(s.WaitForText("THE LAST LINE", 20000));
  ASSERT_TRUE(s.WaitForText(Prompt));
  s.Send(" ");
  ExpectExitCode(s.WaitExit(), 0);
  EXPECT_TRUE(s.Screen().Contains("[ESC] Quit"));
}

}  // namespace
}  // namespace qx
