#pragma once
// The viewer's fixed texts. Columns and lengths are part of the screen
// layout; the static_asserts keep them.
#include <array>
#include <string_view>

namespace qx::texts {

using namespace std::string_view_literals;

inline constexpr std::string_view NewsletterTitle = "Korvane Kronicle";
inline constexpr std::string_view AuthorHandle = "Stray Voltage";
static_assert(NewsletterTitle.size() == 16);
static_assert(AuthorHandle.size() == 13);

// Header row 1: version in columns 1-18, the title in 64-79.
inline constexpr std::string_view HeaderRow1 =
    " Quorlax (QX) 0.9b                                             Korvane Kronicle";
// Header row 2: the author in columns 5-17, the date in 64-76.
inline constexpr std::string_view HeaderRow2 =
    " By Stray Voltage                                              June 11, 1990";
static_assert(HeaderRow1.size() == 79 && HeaderRow1.substr(63) == NewsletterTitle);
static_assert(HeaderRow2.size() == 76 && HeaderRow2.substr(4, 13) == AuthorHandle);
static_assert(HeaderRow2.substr(63) == "June 11, 1990");

struct MenuItem {
  std::string_view Text;
  bool IsKey;  // key labels are yellow, words white
};
inline constexpr std::array<MenuItem, 10> MenuBar = {{
    {"[A]", true},
    {" Quorlax Credits", false},
    {"  [B]", true},
    {" Kvr Members", false},
    {"  [C]", true},
    {" Kvr Sites", false},
    {"  [D]", true},
    {" Membership", false},
    {"  [ESC]", true},
    {" Quit", false},
}};

inline constexpr std::string_view PressAnyKeyPrompt = "  Press any key to continue...";
static_assert(PressAnyKeyPrompt.size() == 30);

// Box A, credits. An empty string is an empty row.
inline constexpr std::string_view CreditsVersionAtPageBreak = "              Using Quorlax (QX) Version 0.9b";
inline constexpr std::string_view CreditsVersionInDocument = "              Using Quorlax (QX) Version 1.0b";
inline constexpr std::array<std::string_view, 8> CreditsRows3To10 = {
    "        Written by Stray Voltage, President of KVR",
    "           Quorlax  Release Date: June 10, 1990",
    "",
    "   This version of QX is not to it's potential but will be",
    "  finished by the next issue of the Kronicle. Comments or",
    "  reports leave me email on any kvr site, but I'd read it",
    "  much faster and will reply quicker if you leave it to me",
    "  at Ember Keep (104).",
};
static_assert(CreditsRows3To10[0].size() == 50);
static_assert(CreditsRows3To10[4].size() == 57);
static_assert(CreditsRows3To10[7].size() == 22);

// Box B, members: rows 4-7 in columns 5, 24, 40 and 55.
inline constexpr std::string_view MembersTitle = "                Members of Korvane";
inline constexpr std::array<std::string_view, 4> MemberRows = {
    "    Stray Voltage,     Quill Mantis,   Night Ferret,  Cobalt,",
    "    Dusk Rider,        Lode Star,      Paper Tiger,   Moth,",
    "    Ghost Relay,       Tin Phantom,    Rook,",
    "    Zephyr Nine,       Hollow Point",
};

// Box C, bulletin boards: name from column 5, word in 24-27, area code in
// 31-35, operators from 37; the fifth name runs over the word.
inline constexpr std::string_view BoardsTitle = "                      KVR Bulletin Boards";
inline constexpr std::array<std::string_view, 7> BoardRows = {
    "    Ember Keep         Home   [104] Stray Voltage",
    "    The Brass Lantern  Site   [117] Quill Mantis",
    "    Nightside Exchange Site   [162] Night Ferret & Cobalt",
    "    Salt Marsh BBS     Site   [109] Dusk Rider & Lode Star",
    "    The Ninth Circle Archives [183] Paper Tiger & Moth",
    "    Rust Belt Relay    Site   [128] Ghost Relay & Tin Phantom",
    "    Obsidian Tower     Site   [141] Zephyr Nine & Hollow Point",
};

// Box D, membership.
inline constexpr std::array<std::string_view, 4> MembershipRows = {
    "  If you wish to be a KVR member, you should first contact",
    " Stray Voltage or Quill Mantis, Quill Mantis being easier",
    " to reach outside Marrowgate since I seldom call out. We",
    " can be reached by e-mail or on Ember Keep itself.",
};
static_assert(MembershipRows[1].size() == 57);
static_assert(MembershipRows[2].size() == 56);
static_assert(MembershipRows[3].size() == 50);

// The exit question and the farewell.
inline constexpr std::string_view ExitQuestion = "   Do you want to exit? ";
inline constexpr std::string_view Farewell = "Thanks for using QX v0.9.  Support Korvane!";
inline constexpr std::string_view NoCarrier = "NO CARRIER";
static_assert(ExitQuestion.size() == 24);

}  // namespace qx::texts
