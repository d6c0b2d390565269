#include "newsletter_text.h"

#include <iterator>

namespace qx::bench {

std::string Article(size_t size, unsigned seed) {
  static const char* const Words[] = {"modem", "board",        "sysop",   "baud",  "upload", "the",     "and",
                                      "of",    "\xcd\xcd\xcd", "FidoNet", "issue", "reader", "callers", "night"};
  std::string text;
  unsigned x = seed * 2654435761u + 1;
  while (text.size() < size) {
    x = x * 1103515245u + 12345u;
    text += Words[(x >> 16) % std::size(Words)];
    text += (x >> 8) % 11 == 0 ? "\r\n" : " ";
  }
  text.resize(size);
  return text;
}

std::string FigureTable(size_t size, unsigned seed) {
  std::string text;
  unsigned x = seed * 2654435761u + 7;
  while (text.size() < size) {
    for (int column = 0; column < 10; ++column) {
      text += column == 0 ? "" : " ";
      for (int digit = 0; digit < 5; ++digit) {
        x = x * 1103515245u + 12345u;
        text += static_cast<char>('0' + (x >> 16) % 10);
      }
    }
    text += "\r\n";
  }
  text.resize(size);
  return text;
}

std::vector<IssueFile> IssueFiles(size_t unpacked, int entries) {
  std::vector<IssueFile> files;
  const size_t each = unpacked / static_cast<size_t>(entries);
  for (int i = 0; i < entries; ++i) {
    IssueFile f;
    if (i == 0) {
      f.Name = "MAIN.KVR";
    } else if (i == 1) {
      f.Name = "CONTROL.KVR";
    } else {
      f.Folder = "NEWS";
      f.Name = std::string("ART") + std::to_string(i) + ".KVR";
    }
    f.Data = Article(each + (i == 0 ? unpacked % static_cast<size_t>(entries) : 0), static_cast<unsigned>(i));
    files.push_back(std::move(f));
  }
  return files;
}

}  // namespace qx::bench
