// The keyboard of the built qx in a pseudo-terminal: keys while a document
// waits, the keyboard buffer of 15 keys, pastes, and keys that come while a
// box is being erased.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/fixtures.h"
#include "support/pty_session.h"

namespace qx {
namespace {

using test::PtySession;
using test::SameSettings;
using test::VTermScreenView;

const std::string& Prompt = test::PagePrompt;

// Texts that only the four boxes show.
const char* const BoxTexts[] = {"Using Quorlax", "Members of Korvane", "KVR Bulletin Boards", "If you wish to be"};

struct KeyboardTest : test::TerminalFixture {
  int fifo = -1;
  ~KeyboardTest() override {
    if (fifo >= 0) close(fifo);
  }
  // main.kvr is a FIFO, made before qx starts.
  void MakeFifo() { ASSERT_EQ(mkfifo((dir.Path() / "main.kvr").c_str(), 0600), 0); }
  // Its writer, this test, once qx has opened it (the session's processes
  // never hold it): writes Text and then stays silent.
  void WriteToFifo(const std::string& text) {
    fifo = open((dir.Path() / "main.kvr").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(write(fifo, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  static bool BoxShown(const VTermScreenView& v) {
    for (const char* t : BoxTexts)
      if (v.Contains(t)) return true;
    return false;
  }
  // Box C's prompt is being wiped, not yet gone.
  static bool Erasing(const VTermScreenView& v) {
    const std::string row = v.RowText(17);
    return row.find("Press") != std::string::npos && row.find("continue...") == std::string::npos;
  }
  static bool BoxCComplete(const VTermScreenView& v) {
    return v.RowText(17).find("Press any key to continue...") != std::string::npos;
  }
};

TEST_F(KeyboardTest, WhileADocumentWaitsForItsWriterEscAndYEndTheProgram) {
  MakeFifo();
  PtySession s(Options());
  WriteToFifo("nothing more comes");
  ASSERT_TRUE(s.WaitForText("nothing more comes"));
  s.Send("\x1b");
  ASSERT_TRUE(s.WaitForText("Do you want to exit?"));
  s.Send("y");
  ExpectExitCode(s.WaitExit(), 0);
  EXPECT_TRUE(s.Screen().Contains("Thanks for using QX v0.9.  Support Korvane!"));
  EXPECT_TRUE(SameSettings(s.Settings(), s.SettingsBefore()));
}

TEST_F(KeyboardTest, AMebibyteTypedWhileADocumentWaitsLeavesMemoryFlat) {
  MakeFifo();
  PtySession s(Options());
  WriteToFifo("waiting");
  ASSERT_TRUE(s.WaitForText("waiting"));
  const long before = test::ProcessStatus(s.Pid(), "VmRSS");
  ASSERT_TRUE(s.SendAndWaitUntilRead(std::string(1 << 20, 'x'))) << "every key was read";
  ASSERT_EQ(s.InputPending(), 0);
  s.Pump(100);
  const long after = test::ProcessStatus(s.Pid(), "VmRSS");
  EXPECT_LT(after - before, 256) << before << " KiB before, " << after << " KiB after";
  EXPECT_GT(s.Screen().Bells(), 0) << "keys that found the buffer full rang the bell";
  s.Send("\x1b");
  ASSERT_TRUE(s.WaitForText("Do you want to exit?"));
  s.Send("y");
  ExpectExitCode(s.WaitExit(), 0);
}

TEST_F(KeyboardTest, APasteIsDroppedWholeAndOpensNoBox) {
  MakeFifo();
  PtySession s(Options());
  WriteToFifo("pasted into");
  ASSERT_TRUE(s.WaitForText("pasted into"));
  std::string text;
  while (text.size() < 80) text += "a bold cad, a dab ";
  text.resize(80);
  s.Send("\x1b[200~" + text + "\x1b[201~");
  s.Send("\x1b");
  ASSERT_TRUE(s.WaitForText("Do you want to exit?"));
  for (const char* t : BoxTexts) EXPECT_EQ(s.Output().find(t), std::string::npos) << t;
  s.Send("y");
  ExpectExitCode(s.WaitExit(), 0);
}

TEST_F(KeyboardTest, The16thWaitingKeyIsDroppedWithABell) {
  // Pages of one character each: "0", page break, "1", page break, ...
  std::string doc = "0";
  for (char page = '1'; page <= '9'; ++page) doc += std::string("\xF7") + page;
  dir.Write("main.kvr", doc);
  PtySession s(Options());
  ASSERT_TRUE(s.WaitForText(Prompt));
  s.Send("c");
  ASSERT_TRUE(s.WaitFor(BoxCComplete));
  s.Send(" ");
  ASSERT_TRUE(s.WaitFor(Erasing));
  // 16 keys while the erase runs. The first ends the page break; then every
  // page takes three: the stream's polls before its character and before
  // its page break, and its prompt. 15 keys so leave page 5 at its prompt;
  // 16 would have ended it.
  s.Send(std::string(16, 'z'));
  auto page = [](const VTermScreenView& v) { return v.RowText(3).rfind(Prompt, 0) == 0 ? v.RowText(2)[0] : '?'; };
  ASSERT_TRUE(s.WaitFor([&](const VTermScreenView& v) { return page(v) == '5'; })) << s.Screen().RowText(2);
  s.Pump(300);
  EXPECT_EQ(page(s.Screen()), '5');
  EXPECT_EQ(s.Screen().Bells(), 1);
  s.Send("\x1b");
  ASSERT_TRUE(s.WaitForText("Do you want to exit?"));
  s.Send("y");
  ExpectExitCode(s.WaitExit(), 0);
}

TEST_F(KeyboardTest, AKeyPressedDuringABoxsEraseIsTakenAtTheNextPoll) {
  // The document is a pipe, so the place is exact: c, typed while it waits
  // and read, is taken by the poll before the text that comes next; b, typed
  // during box C's erase, by the poll after the first character of it.
  MakeFifo();
  PtySession s(Options());
  WriteToFifo("first");
  ASSERT_TRUE(s.WaitForText("first"));
  ASSERT_TRUE(s.SendAndWaitUntilRead("c")) << "the key was read";
  ASSERT_EQ(s.InputPending(), 0);
  ASSERT_EQ(write(fifo, " second", 7), 7);
  ASSERT_TRUE(s.WaitFor(BoxCComplete));
  EXPECT_FALSE(s.Screen().Contains("second"));
  s.Send(" ");
  ASSERT_TRUE(s.WaitFor(Erasing));
  s.Send("b");
  ASSERT_TRUE(s.WaitForText("Members of Korvane"));
  EXPECT_EQ(s.Screen().RowText(2).substr(0, 7), "first  ");
  s.Send(" ");
  ASSERT_TRUE(s.WaitForText("first second"));
  close(fifo);
  fifo = -1;
  ASSERT_TRUE(s.WaitForText(Prompt));
  EXPECT_FALSE(BoxShown(s.Screen()));
  s.Send(" ");
  ExpectExitCode(s.WaitExit(), 0);
}

}  // namespace
}  // namespace qx
