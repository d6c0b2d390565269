#pragma once
// The text the unpacking benchmark packs: newsletter-like articles, a table
// of figures, and an issue's files made of them.
#include <cstddef>
#include <string>
#include <vector>

namespace qx::bench {

// Lines of words, CR LF, some box drawing.
std::string Article(size_t size, unsigned seed);

// Rows of random five-digit figures: little for a dictionary to find, so
// ARC squeezes it (Huffman codes alone) rather than crunching it.
std::string FigureTable(size_t size, unsigned seed);

struct IssueFile {
  std::string Folder;  // "" for the issue's top, else one folder ("NEWS")
  std::string Name;    // a DOS name
  std::string Data;
};

// MAIN.KVR, CONTROL.KVR and articles under NEWS: entries files of unpacked
// bytes in all.
std::vector<IssueFile> IssueFiles(size_t unpacked, int entries);

}  // namespace qx::bench
