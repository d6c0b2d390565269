#include "archive_testing.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "support/run_tool.h"

namespace qx::test {

using archives::Decoded;

int64_t FailingBytes::ReadAt(uint64_t offset, uint8_t* buffer, size_t size) {
  if (offset + size > failFrom_) return -1;
  return BytesOf(bytes_).ReadAt(offset, buffer, size);
}

std::string Named(Decoded d) {
  switch (d) {
    case Decoded::Ok: return "Ok";
    case Decoded::Stopped: return "Stopped";
    case Decoded::Truncated: return "Truncated";
    case Decoded::Damaged: return "Damaged";
    case Decoded::BadCheck: return "BadCheck";
    case Decoded::BadSize: return "BadSize";
    case Decoded::UnknownMethod: return "UnknownMethod";
    case Decoded::ReadError: return "ReadError";
  }
  return "?";
}

Decoding DecodeString(const Decoder& decode, const std::string& packed, uint64_t size, uint64_t limit) {
  archives::MemoryBytes bytes = BytesOf(packed);
  StringSink sink(limit);
  archives::CheckingSink<archives::Crc32> checked(sink);
  // Some 50K of buffers: off the stack.
  const auto in = std::make_unique<archives::Input>(bytes, 0, packed.size());
  const auto out = std::make_unique<archives::Output>(checked, size);
  Decoded d = decode(*in, *out);
  if (!out->Flush() && d == Decoded::Ok) d = Decoded::Stopped;
  EXPECT_LE(sink.Offered(), size) << "more bytes than declared";
  return {d, sink.Bytes, checked.Value(), out->Left()};
}

const Listed* Listing::Find(const std::string& name) const {
  for (const Listed& l : Entries)
    if (l.E.Name == name) return &l;
  return nullptr;
}

Listing ListAll(archives::ArchiveReader& reader) {
  Listing listing;
  for (int guard = 0; guard < 100000; ++guard) {
    Listed l;
    listing.Last = reader.Next(&l.E);
    listing.Problem = reader.Problem();
    if (listing.Last == archives::ArchiveReader::Step::Fault) {
      EXPECT_FALSE(listing.Problem.empty()) << "a fault says why";
    }
    if (listing.Last != archives::ArchiveReader::Step::Entry) return listing;
    if (!l.E.Encrypted) {
      StringSink sink;
      l.Status = reader.Extract(sink);
      l.Bytes = std::move(sink.Bytes);
    }
    listing.Entries.push_back(std::move(l));
  }
  ADD_FAILURE() << "the entries do not end";
  return listing;
}

std::string Text(size_t size, uint32_t seed) {
  static const char* const Words[] = {"the ",   "sysop ",  "BBS ",      "modem ",   "issue ", "of ",         "and ",
                                      "files ", "upload ", "download ", "2400 ",    "baud ",  "FidoNet ",    "echo ",
                                      "node ",  "\r\n",    "zmodem ",   "message ", "QWK ",   "newsletter ", "door ",
                                      "ANSI ",  "a ",      "to ",       "in "};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    s += Words[rng() % std::size(Words)];
    if (rng() % 40 == 0) s += std::to_string(rng() % 100000) + " ";
  }
  s.resize(size);
  return s;
}

std::string Noise(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0) return true;
  return false;
}

ToolRun RunToolOutput(const std::vector<std::string>& args, const std::string& directory) {
  std::string out = (std::filesystem::temp_directory_path() / "qx-tool-XXXXXX").string();
  const int fd = mkstemp(out.data());
  if (fd < 0) {
    ADD_FAILURE() << "no file for the output of " << args[0];
    return {};
  }
  close(fd);
  ToolRun run;
  run.Status = RunTool(args, {out, directory});
  run.Out = ReadFile(out);
  std::error_code ec;
  std::filesystem::remove(out, ec);
  return run;
}

std::vector<ToolRun> RunToolsOutput(const std::vector<std::vector<std::string>>& commands) {
  std::vector<ToolRun> runs(commands.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < commands.size(); ++i) threads.emplace_back([&, i] { runs[i] = RunToolOutput(commands[i]); });
  for (std::thread& t : threads) t.join();
  return runs;
}

}  // namespace qx::test
