#pragma once
// Each decoder's output rate against zlib's inflate on the same text, in
// the same run: for each round, zlib's inflate and then the decoder, once
// each, and the ratio of their rates taken within the round.
#include <filesystem>
#include <string>
#include <vector>

namespace qx::bench {

struct DecoderRun {
  size_t TextSize = 1 << 20;
  int Rounds = 11;
  bool Judge = true;  // whether a ratio under the target counts as missed
};

// Makes the packed streams (with the test packers, and arc, arj, jlha and
// 7z in scratch), checks that each decodes to its text, times them and
// prints a Markdown table. False when a stream cannot be made or decoded;
// missed gets a line for each ratio under the target.
bool MeasureDecoders(const DecoderRun& run, const std::filesystem::path& scratch, std::vector<std::string>* missed);

}  // namespace qx::bench
