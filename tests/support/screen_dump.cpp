#include "support/screen_dump.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/cp437.h"

namespace qx::test {

std::string Glyph(uint8_t ch) {
  const Utf8Glyph& g = Cp437Utf8[ch];
  return std::string(g.Bytes, g.Length);
}

std::string RowText(const ScreenModel& screen, int row) {
  std::string out;
  for (int c = 0; c < ScreenColumns; ++c) out += Glyph(screen.Char(row - 1, c));
  return out;
}

std::string RowChars(const ScreenModel& screen, int row) {
  std::string out;
  for (int c = 0; c < ScreenColumns; ++c) out += static_cast<char>(screen.Char(row - 1, c));
  return out;
}

std::string Dump(const ScreenModel& screen, int firstRow, int lastRow) {
  std::string out;
  for (int r = firstRow; r <= lastRow; ++r) {
    std::string text = RowText(screen, r);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out += text + "\n";
  }
  return out;
}

std::vector<uint8_t> RowAttrs(const ScreenModel& screen, int row, int from, int to) {
  std::vector<uint8_t> out;
  for (int c = from; c <= to; ++c) out.push_back(screen.Attr(row - 1, c - 1));
  return out;
}

bool AllAttr(const ScreenModel& screen, int row, int from, int to, uint8_t attr) {
  for (int c = from; c <= to; ++c)
    if (screen.Attr(row - 1, c - 1) != attr) return false;
  return true;
}

std::string Cp437(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    char32_t cp;
    size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    cp = len == 1 ? lead : lead & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += len;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    int found = -1;
    for (int b = 1; b < 256 && found < 0; ++b)
      if (Cp437Unicode[b] == cp) found = b;
    if (found < 0) throw std::invalid_argument("no code page 437 glyph");
    out += static_cast<char>(found);
  }
  return out;
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qx-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
  // Make everything removable again (tests take permissions away).
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink(ec)) std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                                          std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void ScratchDir::Write(const std::string& name, const std::string& bytes) {
  std::ofstream out(path_ / name, std::ios::binary);
  out << bytes;
}

std::optional<std::string> ScratchDir::Read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

ChildResult RunInChild(const std::function<void(Run&)>& prepare) {
  int pipeFd[2];
  if (pipe(pipeFd) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFd[0]);
    Run r;
    prepare(r);
    try {
      r.Go();
    } catch (const ScriptExhausted&) {
      _exit(250);
    }
    ssize_t n = write(pipeFd[1], r.Report.data(), r.Report.size());
    (void)n;
    _exit(r.ExitCode);
  }
  close(pipeFd[1]);
  ChildResult result;
  char buf[256];
  ssize_t n;
  while ((n = read(pipeFd[0], buf, sizeof buf)) > 0) result.Report.append(buf, static_cast<size_t>(n));
  close(pipeFd[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  return result;
}

void DropRoot() {
  if (geteuid() != 0) return;
  std::filesystem::permissions(".", std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  if (setgid(65534) != 0 || setuid(65534) != 0) _exit(249);
}

Run& Run::Go() {
  try {
    M.View.Run();
  } catch (const ProgramStop& stop) {
    ExitCode = stop.Code;
    Report = stop.Report;
  }
  return *this;
}

}  // namespace qx::test
