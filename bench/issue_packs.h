#pragma once
// An issue packed in each format qx-unpack reads, and its time to unpack
// each, spawned as qx spawns it, against the deflated ZIP's.
#include <filesystem>
#include <string>
#include <vector>

#include "newsletter_text.h"

namespace qx::bench {

// The issue's ZIP as libarchive's writer deflates it.
std::string DeflatedZip(const std::vector<IssueFile>& files);

struct IssueRun {
  size_t Unpacked = 1 << 20;
  int Entries = 20;
  int Pairs = 21;
  bool Judge = true;
};

// Makes the packs in scratch (arc, jlha and arj run there), times
// qx-unpack on each, each run paired with one of the deflated ZIP, and
// prints a Markdown table. False when a pack cannot be made or unpacked;
// missed gets a line for each format over the target.
bool MeasureIssuePacks(const IssueRun& run, const std::string& unpacker, const std::filesystem::path& scratch,
                       std::vector<std::string>* missed);

// qx-unpack's time from spawn to exit, unpacking pack into dest; -1 when
// it fails.
double UnpackMs(const std::string& unpacker, const std::filesystem::path& pack, const std::filesystem::path& dest);

}  // namespace qx::bench
