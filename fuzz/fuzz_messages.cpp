// Names of any bytes through every message that quotes one: the command
// line's refusals, the unpacker's failures and its line of skipped entries,
// in both of the terminal's character sets. Each message is clean for the
// terminal it is made for: no control byte; for ASCII no byte above 127; for
// UTF-8 valid UTF-8 with no C1 control and no bidi or invisible format
// character.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/command_line.h"
#include "archives/skipped.h"
#include "messages/escape.h"
#include "unpack/output_tree.h"
#include "unpack/unpacker.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& message) {
  std::fprintf(stderr, "fuzz_messages: %s in: ", what);
  for (const char c : message) std::fprintf(stderr, "%02x ", static_cast<unsigned char>(c));
  std::fprintf(stderr, "\n");
  std::abort();
}

bool Invisible(uint32_t cp) {
  return (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) ||
         cp == 0xFEFF || cp == 0x00AD || cp == 0x061C || (cp >= 0xE0000 && cp <= 0xE007F);
}

void Check(const std::string& message, qx::Charset text) {
  for (size_t i = 0; i < message.size();) {
    const auto b = static_cast<uint8_t>(message[i]);
    if (b < 0x20 || b == 0x7F) Fail("a control byte", message);
    if (b < 0x80) {
      ++i;
      continue;
    }
    if (text == qx::Charset::Ascii) Fail("a byte above 127 for ASCII", message);
    const size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (n == 0 || i + n > message.size()) Fail("not UTF-8", message);
    uint32_t cp = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < n; ++k) {
      const auto c = static_cast<uint8_t>(message[i + k]);
      if ((c & 0xC0) != 0x80) Fail("not UTF-8", message);
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp <= 0x9F) Fail("a C1 control", message);
    if (Invisible(cp)) Fail("an invisible character", message);
    i += n;
  }
}

void Put(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A ZIP of one stored entry of that name whose check is wrong: the unpack
// fails naming it, whichever reader reads it.
std::string BadZip(const std::string& name) {
  const std::string data = "x";
  std::string local, central;
  Put(local, 0x04034b50, 4);
  Put(local, 10, 2);
  Put(local, 0, 2);
  Put(local, 0, 2);
  Put(local, 0, 4);
  Put(local, 0, 4);  // the CRC-32 of "x" is not 0
  Put(local, 1, 4);
  Put(local, 1, 4);
  Put(local, static_cast<uint32_t>(name.size()), 2);
  Put(local, 0, 2);
  local += name + data;
  Put(central, 0x02014b50, 4);
  Put(central, 10, 2);
  Put(central, 10, 2);
  Put(central, 0, 2);
  Put(central, 0, 2);
  Put(central, 0, 4);
  Put(central, 0, 4);
  Put(central, 1, 4);
  Put(central, 1, 4);
  Put(central, static_cast<uint32_t>(name.size()), 2);
  Put(central, 0, 2);
  Put(central, 0, 2);
  Put(central, 0, 2);
  Put(central, 0, 2);
  Put(central, 0, 4);
  Put(central, 0, 4);
  central += name;
  std::string end;
  Put(end, 0x06054b50, 4);
  Put(end, 0, 4);
  Put(end, 1, 2);
  Put(end, 1, 2);
  Put(end, static_cast<uint32_t>(central.size()), 4);
  Put(end, static_cast<uint32_t>(local.size()), 4);
  Put(end, 0, 2);
  return local + central + end;
}

const std::string& Scratch() {
  static const std::string path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-fuzz-messages-XXXXXX").string();
    if (!mkdtemp(pattern.data())) Fail("mkdtemp", "");
    return pattern;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 300) return 0;
  std::string name(reinterpret_cast<const char*>(data), size);
  for (const qx::Charset text : {qx::Charset::Ascii, qx::Charset::Utf8}) {
    Check(qx::EscapeForTerminal(name, text), text);
    const std::string option = "-x" + name;
    const char* unknown[] = {"qx", option.c_str()};
    Check(qx::ParseCommandLine(2, unknown, text).Problem, text);
    const char* second[] = {"qx", "--", "a", name.c_str()};
    Check(qx::ParseCommandLine(4, second, text).Problem, text);
    qx::archives::Skipped skipped;
    skipped.Add(qx::unpack::SkipReason::DotDot);
    Check(qx::archives::SkippedSummary(skipped, qx::EscapeForTerminal(name, text)), text);

    // The pack's own name, and an entry's, in the unpacker's messages.
    const std::string file =
        name.find_first_of(std::string("/\0", 2)) == std::string::npos && !name.empty() && name != "." && name != ".."
            ? name
            : "pack";
    const std::string pack = Scratch() + "/" + file;
    const std::string dest = Scratch() + "/dest";
    const std::string zip = BadZip(name.empty() ? "e" : name);
    const int fd = open(pack.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 0;  // a name the file system refuses
    const bool written = write(fd, zip.data(), zip.size()) == static_cast<ssize_t>(zip.size());
    close(fd);
    std::filesystem::create_directory(dest);
    const int destFd = open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (written && destFd >= 0) {
      const qx::unpack::Result r = qx::unpack::Unpack(pack, destFd, {}, text);
      Check(r.Message, text);
      Check(qx::archives::SkippedSummary(r.Skips, qx::EscapeForTerminal(pack, text)), text);
      qx::unpack::RemoveContents(destFd);
    }
    if (destFd >= 0) close(destFd);
    unlink(pack.c_str());
  }
  return 0;
}
