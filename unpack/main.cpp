// qx-unpack [--] PACK DEST: unpacks the archive PACK into DEST, an empty
// private directory, and says where in it the issue is. Run by qx, so that
// the viewer itself never loads the archive library.
//
// Standard output on success: the issue's folder relative to DEST, NUL, the
// line about skipped entries (empty when none were), NUL. On failure one
// line on standard error, and DEST is left empty.
#include <fcntl.h>
#include <signal.h>
#include <sysexits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "messages/escape.h"
#include "unpack/output_tree.h"
#include "unpack/unpacker.h"

namespace {

int Usage() {
  std::fputs("usage: qx-unpack [--] PACK DEST\n", stderr);
  return EX_USAGE;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader gone is a failed write, answered by removing what was made.
  ::signal(SIGPIPE, SIG_IGN);
  // Once, before the archive library takes a locale of its own for names.
  const qx::Charset text = qx::LocaleCharset();
  int first = 1;
  if (first < argc && std::string_view(argv[first]) == "--") {
    ++first;
  } else {
    // Options are none; an operand that looks like one must follow "--".
    for (int i = 1; i < argc; ++i)
      if (argv[i][0] == '-' && argv[i][1] != '\0') return Usage();
  }
  if (argc - first != 2) return Usage();
  const std::string pack = argv[first];
  const char* destPath = argv[first + 1];

  const int dest = open(destPath, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dest < 0) {
    std::fprintf(stderr, "qx-unpack: %s: %s\n", qx::EscapeForTerminal(destPath, text).c_str(), std::strerror(errno));
    return EX_USAGE;
  }
  const qx::unpack::Result r = qx::unpack::Unpack(pack, dest, {}, text);
  if (r.St != qx::unpack::Status::Unpacked) {
    close(dest);
    std::fprintf(stderr, "%s\n", r.Message.c_str());
    return qx::unpack::ExitCode(r.St);
  }
  std::string out = r.IssueFolder;
  out += '\0';
  out += qx::archives::SkippedSummary(r.Skips, qx::EscapeForTerminal(pack, text));
  out += '\0';
  if (!WriteAll(STDOUT_FILENO, out)) {
    // The caller did not learn where the issue is: leave nothing behind.
    qx::unpack::RemoveContents(dest);
    close(dest);
    std::fprintf(stderr, "qx-unpack: cannot write the result: %s\n", std::strerror(errno));
    return EX_IOERR;
  }
  close(dest);
  return 0;
}
