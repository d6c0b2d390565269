// What the page's script calls to unpack an issue: an archive's bytes, or
// the files a reader chose, read by the terminal's own decoders and rules
// (archives/) into memory, then written into the module's file system under
// the folder the script names, the current folder made the issue's. A
// refused archive leaves nothing there. Each call answers Unpacked, Refused
// or NotAnArchive; qx_unpack_message then says why it was refused, and
// qx_unpack_skipped what was left out of an archive unpacked ("" for none).
#include <emscripten.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "archives/reader.h"
#include "archives/skipped.h"
#include "archives/unpacking.h"
#include "messages/escape.h"
#include "web/chosen_files.h"
#include "web/memory_tree.h"
#include "web/terminal_only.h"
#include "web/unpack_answer.h"

namespace {

using namespace qx;
using web::UnpackAnswer;

// What the last call found, for the script to read.
struct Outcome {
  std::string Message;
  std::string Skipped;
};

Outcome& Last() {
  static Outcome outcome;
  return outcome;
}

web::ChosenFiles& Chosen() {
  static web::ChosenFiles files;
  return files;
}

int Refuse(std::string why, UnpackAnswer answer = UnpackAnswer::Refused) {
  // The page says who speaks; the terminal's "qx: " is for its standard error.
  if (why.rfind("qx: ", 0) == 0) why.erase(0, 4);
  Last().Message = std::move(why);
  return static_cast<int>(answer);
}

// pack: the archive's name as the messages show it, escaped.
int Unpack(archives::ArchiveReader& reader, double limit, const std::string& pack, const std::string& folder) {
  archives::UnpackOptions options;
  options.Bounds.MaxBytes = static_cast<uint64_t>(limit);
  options.Text = Charset::Utf8;
  options.Pack = pack;
  // No check of the heap: the decoders' memory is fixed and small.
  web::MemoryTree tree(options.Bounds.MaxFolders);
  const archives::Result result = archives::Unpack(reader, tree, options);
  if (result.St != archives::Status::Unpacked) return Refuse(result.Message);
  if (!tree.Save(folder)) return Refuse(pack + ": cannot unpack into the page's memory: " + tree.Problem());
  if (chdir((folder + "/" + result.IssueFolder).c_str()) != 0)
    return Refuse(pack + ": cannot open the issue's folder in the page's memory");
  Last().Skipped = archives::SkippedSummary(result.Skips, pack);
  return static_cast<int>(UnpackAnswer::Unpacked);
}

void Begin() { Last() = Outcome{}; }

}  // namespace

extern "C" {

// An archive of size bytes at data, named name (UTF-8), unpacked within
// limit bytes into folder.
EMSCRIPTEN_KEEPALIVE int qx_unpack_archive(const uint8_t* data, double size, double limit, const char* name,
                                           const char* folder) {
  Begin();
  const std::string pack = EscapeForTerminal(name, Charset::Utf8);
  archives::MemoryBytes bytes(data, static_cast<size_t>(size));
  const auto format = archives::DetectFormat(bytes);
  if (!format) {
    if (const auto what = web::TerminalOnlyFormat(bytes))
      return Refuse(pack + " is " + *what + ", which the page does not read; qx in a terminal reads it");
    return Refuse(pack + " is not an archive the page reads", UnpackAnswer::NotAnArchive);
  }
  if (*format == archives::Format::Zip) {
    if (const auto method = web::TerminalOnlyZipMethod(bytes))
      return Refuse(pack + " holds entries packed by " + *method +
                    ", which the page does not read; qx in a terminal reads it");
  }
  const auto reader = archives::OpenArchive(*format, bytes);
  return Unpack(*reader, limit, pack, folder);
}

// The files chosen, one by one: a name of nameLength bytes (code page 437,
// '/' between folders), or none (nameLength < 0) when it cannot be named.
EMSCRIPTEN_KEEPALIVE void qx_chosen_clear() { Chosen().Clear(); }
EMSCRIPTEN_KEEPALIVE void qx_chosen_add(const uint8_t* name, int nameLength, const uint8_t* data, double size) {
  std::optional<std::string> n;
  if (nameLength >= 0) n.emplace(reinterpret_cast<const char*>(name), static_cast<size_t>(nameLength));
  Chosen().Add(std::move(n), data, static_cast<size_t>(size));
}

// The files added, unpacked as an archive's entries are; the list is emptied.
EMSCRIPTEN_KEEPALIVE int qx_unpack_chosen(double limit, const char* name, const char* folder) {
  Begin();
  const int answer = Unpack(Chosen(), limit, EscapeForTerminal(name, Charset::Utf8), folder);
  Chosen().Clear();
  return answer;
}

EMSCRIPTEN_KEEPALIVE const char* qx_unpack_message() { return Last().Message.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* qx_unpack_skipped() { return Last().Skipped.c_str(); }

}  // extern "C"
