// The information boxes and the hot keys, at prompts and while text streams.
#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "viewer/texts.h"

namespace qx {
namespace {

using test::AllAttr;
using test::Cp437;
using test::Dump;
using test::RowText;

const std::string& Prompt = test::PagePrompt;
const std::string Break = "\xF7";

struct BoxGeometry {
  char Key;
  int X1, Y1, X2, Y2, PromptRow;
};
constexpr BoxGeometry Boxes[] = {
    {'A', 8, 6, 69, 19, 12}, {'B', 8, 6, 75, 17, 9}, {'C', 5, 6, 75, 19, 12}, {'D', 9, 6, 69, 14, 7}};

// The inner rows of a box, from row 1, as the layout gives them.
std::vector<std::string> InnerRows(char key, bool atPageBreak) {
  std::vector<std::string> rows{""};
  auto add = [&rows](auto list) {
    for (std::string_view t : list) rows.emplace_back(t);
  };
  switch (key) {
    case 'A':
      rows.emplace_back(atPageBreak ? texts::CreditsVersionAtPageBreak : texts::CreditsVersionInDocument);
      add(texts::CreditsRows3To10);
      break;
    case 'B':
      rows.emplace_back(texts::MembersTitle);
      rows.emplace_back("");
      add(texts::MemberRows);
      break;
    case 'C':
      rows.emplace_back(texts::BoardsTitle);
      rows.emplace_back("");
      add(texts::BoardRows);
      break;
    default:
      add(texts::MembershipRows);
  }
  return rows;
}

// Every cell of the box: frame, text rows, prompt, blanks; characters and attributes.
void ExpectBox(const ScreenModel& s, const BoxGeometry& g, bool atPageBreak, bool promptShown) {
  const int w = g.X2 - g.X1 + 1;
  std::string top = Cp437("╒") + std::string(w - 2, '\xCD') + Cp437("╕");
  std::string bottom = Cp437("╘") + std::string(w - 2, '\xCD') + Cp437("╛");
  auto chars = [&s](int row, int from, int count) {
    std::string out;
    for (int c = from; c < from + count; ++c) out += static_cast<char>(s.Char(row - 1, c - 1));
    return out;
  };
  EXPECT_EQ(chars(g.Y1, g.X1, w), top) << g.Key;
  EXPECT_EQ(chars(g.Y2, g.X1, w), bottom) << g.Key;
  std::vector<std::string> rows = InnerRows(g.Key, atPageBreak);
  const int innerRows = g.Y2 - g.Y1 - 1;
  for (int i = 1; i <= innerRows; ++i) {
    const int row = g.Y1 + i;
    std::string text = i <= static_cast<int>(rows.size()) ? rows[i - 1] : "";
    if (i == g.PromptRow && promptShown) text = Prompt;
    text.resize(w - 2, ' ');
    EXPECT_EQ(chars(row, g.X1, w), Cp437("│") + text + Cp437("│")) << g.Key << " inner row " << i;
    const uint8_t attr = i == g.PromptRow && promptShown ? 0x4E : 0x4F;
    EXPECT_TRUE(AllAttr(s, row, g.X1 + 1, g.X1 + 30, attr)) << g.Key << " row " << i;
    EXPECT_TRUE(AllAttr(s, row, g.X1 + 31, g.X2, 0x4F)) << g.Key << " row " << i;
    EXPECT_EQ(s.Attr(row - 1, g.X1 - 1), 0x4F);
  }
  for (int r = g.Y1; r <= g.Y2; r += g.Y2 - g.Y1) EXPECT_TRUE(AllAttr(s, r, g.X1, g.X2, 0x4F));
}

using InfoBoxTest = test::ViewerFixture;

TEST_F(InfoBoxTest, EachBoxAtAPromptShowsItsLayoutAndLeavesTheScreenAsItWas) {
  for (const BoxGeometry& g : Boxes) {
    test::ScratchDir d;
    test::Run r;
    r.Host.KeepScreensAtWaits(true);
    std::string doc;
    for (int i = 0; i < 30; ++i) doc += "some text under the box, line " + std::to_string(i) + "\r\n";
    d.Write("main.kvr", doc);
    r.Host.Press(g.Key).Press('x').Press(' ');
    r.Go();
    const auto& waits = r.Host.ScreensAtWaits();
    ASSERT_EQ(waits.size(), 3u);
    ExpectBox(waits[1], g, true, true);
    // The box's prompt waits in column 31 of its row.
    EXPECT_EQ(waits[1].CursorColumn, g.X1 + 30);
    EXPECT_EQ(waits[1].CursorRow, g.Y1 + g.PromptRow - 1);
    EXPECT_EQ(waits[2].Cells, waits[0].Cells) << g.Key << ": the screen came back";
    // The text stopped on the bottom row, so the prompt scrolled: the cursor waits on the menu row.
    EXPECT_EQ(std::make_tuple(waits[2].CursorColumn, waits[2].CursorRow), std::make_tuple(0, 24)) << g.Key;
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.M.Windows.WindowCount, 0);
    EXPECT_EQ(r.M.Rt.FreeHeap(), Heap::DefaultSize);
  }
}

TEST_F(InfoBoxTest, BoxTextsKeepTheirColumns) {
  for (std::string_view row : texts::MemberRows) EXPECT_LT(row.size(), 66u);
  auto column = [](std::string_view row, std::string_view word) { return row.find(word) + 1; };
  EXPECT_EQ(column(texts::MemberRows[0], "Stray Voltage,"), 5u);
  for (std::string_view row : texts::MemberRows) {
    // Each handle starts at its column after a space.
    for (size_t col : {24u, 40u, 55u})
      if (row.size() >= col) {
        EXPECT_TRUE(row[col - 2] == ' ' && row[col - 1] != ' ') << row;
      }
  }
  int handles = 0;
  for (std::string_view row : texts::MemberRows) handles += static_cast<int>(std::count(row.begin(), row.end(), ',')) ;
  EXPECT_EQ(handles, 12);  // thirteen handles, a comma after all but the last
  for (size_t i = 0; i < texts::BoardRows.size(); ++i) {
    std::string_view row = texts::BoardRows[i];
    EXPECT_GE(row.size(), 42u);
    EXPECT_LE(row.size(), 64u);
    EXPECT_EQ(row[30], '[') << row;
    EXPECT_EQ(row[34], ']') << row;
    EXPECT_EQ(row[35], ' ') << row;
    if (i != 4) {
      EXPECT_EQ(row.substr(23, 4), i == 0 ? "Home" : "Site") << row;
    }
  }
  EXPECT_EQ(texts::BoardRows[4].substr(4, 25).find(' '), 3u);
  EXPECT_EQ(texts::BoardRows[4][29], ' ');
  EXPECT_NE(texts::BoardRows[0].find(texts::AuthorHandle), std::string_view::npos);
  EXPECT_NE(texts::CreditsRows3To10[0].find(texts::AuthorHandle), std::string_view::npos);
  EXPECT_NE(texts::CreditsRows3To10[7].find("Ember Keep (104)"), std::string_view::npos);
  EXPECT_NE(texts::MembershipRows[3].find("Ember Keep"), std::string_view::npos);
}

TEST_F(InfoBoxTest, WhileTextStreamsALetterOpensItsBoxAndTheDocumentGoesOnAtTheSameCell) {
  const int keys[] = {'A', 'b', 'c', 'D', Extended(65), Extended(68), Extended(97), Extended(100)};
  for (int key : keys) {
    test::ScratchDir d;
    test::Run r;
    r.Host.KeepScreensAtWaits(true);
    d.Write("main.kvr", "abc\r\ndef");
    r.Host.PressAtPoll(6, key).Press(' ').Press(' ');  // before 'e' (an extended key's scan code: before 'f')
    r.Go();
    const auto& waits = r.Host.ScreensAtWaits();
    // The poll's key read is a wait of its own; an extended key's scan code,
    // taken by the next poll, is not.
    const size_t box = 1;
    ASSERT_EQ(waits.size(), 3u) << key;
    const int letter = IsExtended(key) ? key - ExtendedKey : key;
    const char upper = static_cast<char>(std::toupper(letter));
    ExpectBox(waits[box], Boxes[upper - 'A'], false, true);
    EXPECT_EQ(Dump(waits[box + 1], 3, 5), "abc\ndef\n" + Prompt + "\n") << key;
    EXPECT_EQ(waits[box + 1].Attr(3, 1), 0x0F) << key;
    EXPECT_EQ(r.M.Windows.WindowCount, 0);
  }
}

TEST_F(InfoBoxTest, OtherKeysWhileTextStreamsAreConsumedAndChangeNothing) {
  dir.Write("main.kvr", "abcdef");
  run.Host.PressAtPoll(1, '1').PressAtPoll(2, ' ').PressAtPoll(3, 13).PressAtPoll(4, 'y').Press(' ');
  run.Go();
  EXPECT_TRUE(run.Host.Tones().empty());
  EXPECT_EQ(Dump(run.Host.ScreensAtWaits().back(), 3, 4), "abcdef\n" + Prompt + "\n");
}

TEST_F(InfoBoxTest, BoxANamesVersion1_0bWhileTextStreamsAnd0_9bAtAPrompt) {
  dir.Write("main.kvr", "x");
  run.Host.PressAtStart('a').Press(' ').Press('a').Press(' ').Press(' ');
  run.Go();
  auto version = [](const ScreenModel& s) { return test::RowChars(s, 8).substr(8, 45); };
  EXPECT_EQ(version(AtWait(1)), texts::CreditsVersionInDocument);
  EXPECT_EQ(version(AtWait(3)), texts::CreditsVersionAtPageBreak);
}

TEST_F(InfoBoxTest, TheEraseTakes600MsAndKeysPressedMeanwhileWaitForTheNextReader) {
  dir.Write("main.kvr", "ab");
  // Box C opens before 'b'; a key closes it at 1000 ms; B pressed mid-erase opens box B next.
  run.Host.PressAtPoll(1, 'c').PressAt(1000, ' ').PressAt(1300, 'b').Press(' ').Press(' ');
  run.Go();
  const auto& waits = run.Host.ScreensAtWaits();
  ASSERT_EQ(waits.size(), 5u);
  ExpectBox(waits[3], Boxes[1], false, true);
  EXPECT_EQ(run.Host.Now(), 1000u + 600 + 600);
  EXPECT_TRUE(run.Host.Tones().empty());
  EXPECT_EQ(Dump(waits[4], 3, 4), "ab\n" + Prompt + "\n");
}

TEST_F(InfoBoxTest, TheErasedPromptRowIsBlankWithTheCursorAtItsColumn1) {
  // A failed box shows what the erase leaves: the box is refused for the heap,
  // so its rows go into the view area and stay there.
  dir.Write("main.kvr", "x");
  run.M.Rt.TheHeap.Size = 100;
  run.Host.Press('d').Press(' ').Press(' ');
  run.Go();
  const ScreenModel& s = run.Host.ScreensAtWaits().at(2);
  // Written at the cursor, after the page-break prompt, in the view area.
  EXPECT_EQ(RowText(s, 4).substr(30, 22), "Not enough Heap space!");
  // The box's rows follow in white on blue, the colours InitWindows set.
  EXPECT_EQ(RowText(s, 6).substr(0, 58), texts::MembershipRows[0]);
  EXPECT_EQ(RowText(s, 9).substr(0, 50), texts::MembershipRows[3]);
  EXPECT_EQ(s.Attr(5, 2), 0x1F);
  // The erase blanked the prompt; CloseWindow then reported at the cursor, at column 1 of that row.
  EXPECT_EQ(RowText(s, 11).substr(0, 20), "No Window To Remove!");
  EXPECT_EQ(RowText(s, 11).substr(20, 10), std::string(10, ' '));
  int tones = 0;
  for (const ToneEvent& t : run.Host.Tones()) tones += t.What == ToneEvent::Kind::On;
  EXPECT_EQ(tones, 16);
  EXPECT_EQ(run.ExitCode, 0);
}

TEST_F(InfoBoxTest, ATwoCharacterKeyClosesABoxWithItsFirstHalf) {
  // At a prompt: C opens box C, F8's 0 closes it, its 66 ('B') opens box B at the same prompt.
  dir.Write("main.kvr", "x");
  run.Host.Press('c').Press(Extended(66)).Press(' ').Press(' ');
  run.Go();
  const auto& waits = run.Host.ScreensAtWaits();
  ASSERT_EQ(waits.size(), 4u);
  ExpectBox(waits[1], Boxes[2], true, true);
  ExpectBox(waits[2], Boxes[1], true, true);
  EXPECT_EQ(waits[3].Cells, waits[0].Cells);
  EXPECT_EQ(run.ExitCode, 0);
}

TEST_F(InfoBoxTest, FunctionKeysAtAPromptEndTheBreakThenOpenTheBoxBeforeTheNextCharacter) {
  dir.Write("main.kvr", "x" + Break + "y");
  run.Host.Press(Extended(67)).Press(' ').Press(' ');  // F9
  run.Go();
  const auto& waits = run.Host.ScreensAtWaits();
  ASSERT_EQ(waits.size(), 3u);  // the prompt, box C, the last prompt
  ExpectBox(waits[1], Boxes[2], false, true);
  EXPECT_EQ(Dump(waits[1], 3, 4), "\n\n") << "the view area was cleared first";
  EXPECT_EQ(Dump(waits[2], 3, 4), "y\n" + Prompt + "\n");
}

TEST_F(InfoBoxTest, AfterABoxOnTheBottomRowTheCursorWaitsOnTheMenuRow) {
  std::string doc;
  for (int i = 1; i <= 21; ++i) doc += "line\r\n";
  dir.Write("main.kvr", doc + "last");
  run.Host.Press('b').Press(' ').Press(' ');
  run.Go();
  const ScreenModel& s = AtWait(2);
  EXPECT_EQ(std::make_tuple(s.CursorColumn, s.CursorRow), std::make_tuple(4, 24));
}

}  // namespace
}  // namespace qx
