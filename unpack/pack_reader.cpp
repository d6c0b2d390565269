#include "unpack/pack_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qx::unpack {
namespace {

constexpr size_t BlockSize = 64 * 1024;

// Names the library converts to the locale's character set (those a ZIP
// flags UTF-8, 7-Zip's UTF-16, LHA's always) pass unchanged only to UTF-8;
// in the "C" locale such a name is lost. Names stored as plain bytes are
// copied as they are in any locale.
locale_t Utf8Locale() {
  static const locale_t Utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return Utf8;
}

using SupportFunction = int (*)(struct archive*);

// clang-format off
constexpr SupportFunction Formats[] = {
    archive_read_support_format_zip,   archive_read_support_format_lha,
    archive_read_support_format_7zip,  archive_read_support_format_rar,
    archive_read_support_format_rar5,  archive_read_support_format_cab,
    archive_read_support_format_tar,
};
// The compressions; rpm and uu are wrappings, not compressions, and are left out.
constexpr SupportFunction Filters[] = {
    archive_read_support_filter_bzip2, archive_read_support_filter_compress,
    archive_read_support_filter_grzip, archive_read_support_filter_gzip,
    archive_read_support_filter_lrzip, archive_read_support_filter_lz4,
    archive_read_support_filter_lzip,  archive_read_support_filter_lzma,
    archive_read_support_filter_lzop,  archive_read_support_filter_xz,
    archive_read_support_filter_zstd,
};
// clang-format on

// ARCHIVE_WARN from a filter's support function means it would run an
// outside program; each is tried on a scratch archive and taken only when
// the library does it itself.
void SupportBuiltInFilters(struct archive* a) {
  for (const SupportFunction support : Filters) {
    struct archive* probe = archive_read_new();
    const int r = support(probe);
    archive_read_free(probe);
    if (r == ARCHIVE_OK) support(a);
  }
}

using archives::EntryKind;

EntryKind KindOf(struct archive_entry* e) {
  if (archive_entry_hardlink(e) || archive_entry_hardlink_w(e)) return EntryKind::HardLink;
  switch (archive_entry_filetype(e)) {
    case AE_IFREG: return EntryKind::File;
    case AE_IFDIR: return EntryKind::Folder;
    case AE_IFLNK: return EntryKind::Symlink;
    case AE_IFCHR:
    case AE_IFBLK: return EntryKind::Device;
    case AE_IFIFO: return EntryKind::Fifo;
    case AE_IFSOCK: return EntryKind::Socket;
    default: return EntryKind::Other;
  }
}

// LHA names go through Unicode. Read as ISO-8859-1 each byte becomes the
// code point of its value, so the wide name gives the bytes back. An archive
// that names its own code page gets that one instead; then the locale's
// (UTF-8) name is the best left.
std::optional<std::string> LhaName(struct archive_entry* e) {
  if (const wchar_t* w = archive_entry_pathname_w(e)) {
    std::string bytes;
    for (; *w; ++w) {
      if (*w < 1 || *w > 0xFF) {
        bytes.clear();
        break;
      }
      bytes += static_cast<char>(*w);
    }
    if (!bytes.empty()) return bytes;
  }
  if (const char* name = archive_entry_pathname(e)) return name;
  return std::nullopt;
}

}  // namespace

PackReader::PackReader(int fd) : fd_(fd), block_(BlockSize), data_(BlockSize) {
  // Before the archive exists: the library notes the locale's character set once.
  previousLocale_ = Utf8Locale() ? uselocale(Utf8Locale()) : nullptr;
  archive_ = archive_read_new();
}

PackReader::~PackReader() {
  archive_read_free(archive_);
  if (previousLocale_) uselocale(static_cast<locale_t>(previousLocale_));
}

PackReader::Opened PackReader::Open() {
  for (const SupportFunction support : Formats) support(archive_);
  archive_read_set_format_option(archive_, "lha", "hdrcharset", "ISO-8859-1");
  SupportBuiltInFilters(archive_);
  archive_read_set_callback_data(archive_, this);
  archive_read_set_read_callback(archive_, ReadBlock);
  archive_read_set_skip_callback(archive_, Skip);
  archive_read_set_seek_callback(archive_, Seek);
  if (archive_read_open1(archive_) == ARCHIVE_OK) return Opened::Ok;
  if (readErrno_) return Opened::ReadError;
  // Told apart by the library's words only: a compressed stream that breaks
  // off while the formats look into it fails the open too.
  const char* said = archive_error_string(archive_);
  if (said && std::strcmp(said, "Unrecognized archive format") == 0) return Opened::NotAnArchive;
  return Opened::Damaged;
}

PackReader::Step PackReader::Next(archives::Entry* entry) {
  struct archive_entry* e = nullptr;
  const int r = archive_read_next_header(archive_, &e);
  if (r == ARCHIVE_EOF) return Step::End;
  if (r < ARCHIVE_WARN) return Step::Fault;
  entry->Kind = KindOf(e);
  entry->Encrypted = archive_entry_is_encrypted(e) != 0;
  if ((archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_LHA) {
    entry->Name = LhaName(e);
  } else if (const char* name = archive_entry_pathname(e)) {
    entry->Name = name;
  } else {
    entry->Name.reset();
  }
  return Step::Entry;
}

archives::Decoded PackReader::Extract(archives::Sink& out) {
  while (true) {
    const ssize_t n = Read(data_.data(), data_.size());
    if (n == 0) return archives::Decoded::Ok;
    if (n < 0) return readErrno_ ? archives::Decoded::ReadError : archives::Decoded::Damaged;
    if (!out.Write(reinterpret_cast<const uint8_t*>(data_.data()), static_cast<size_t>(n)))
      return archives::Decoded::Stopped;
  }
}

ssize_t PackReader::Read(char* buffer, size_t size) {
  const la_ssize_t n = archive_read_data(archive_, buffer, size);
  return n < 0 ? -1 : n;
}

std::string PackReader::Problem() const {
  if (readErrno_) return std::strerror(readErrno_);
  const char* said = archive_error_string(archive_);
  return said ? said : "damaged";
}

ssize_t PackReader::ReadBlock(struct archive* a, void* self, const void** block) {
  auto* r = static_cast<PackReader*>(self);
  ssize_t n;
  do {
    n = ::read(r->fd_, r->block_.data(), r->block_.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    r->readErrno_ = errno;
    archive_set_error(a, errno, "%s", std::strerror(errno));
    return -1;
  }
  *block = r->block_.data();
  return n;
}

int64_t PackReader::Skip(struct archive*, void* self, int64_t request) {
  auto* r = static_cast<PackReader*>(self);
  const off_t from = lseek(r->fd_, 0, SEEK_CUR);
  if (from < 0) return 0;  // the library reads its way forward instead
  const off_t to = lseek(r->fd_, request, SEEK_CUR);
  return to < 0 ? 0 : to - from;
}

int64_t PackReader::Seek(struct archive*, void* self, int64_t offset, int whence) {
  auto* r = static_cast<PackReader*>(self);
  const off_t at = lseek(r->fd_, offset, whence);
  return at < 0 ? ARCHIVE_FATAL : at;
}

}  // namespace qx::unpack
