#include "support/test_packs.h"

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>

namespace qx::test {
namespace {

void Le16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}

void Le32(std::string& s, uint32_t v) {
  Le16(s, v & 0xFFFF);
  Le16(s, v >> 16);
}

void Check(int r, struct archive* a, const char* what) {
  if (r < ARCHIVE_WARN) throw std::runtime_error(std::string(what) + ": " + archive_error_string(a));
}

}  // namespace

std::string Noise(size_t size) {
  std::string bytes(size, '\0');
  uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFF;
  for (const char c : data) {
    crc ^= static_cast<uint8_t>(c);
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return ~crc;
}

uint16_t Crc16(const std::string& data) {
  uint16_t crc = 0;
  for (const char c : data) {
    crc ^= static_cast<uint8_t>(c);
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

std::string WritePack(PackFormat format, const std::vector<PackMember>& members, const std::string& options) {
  struct archive* a = archive_write_new();
  switch (format) {
    case PackFormat::Zip: archive_write_set_format_zip(a); break;
    case PackFormat::SevenZip: archive_write_set_format_7zip(a); break;
    case PackFormat::Tar: archive_write_set_format_pax_restricted(a); break;
    case PackFormat::TarGz:
      archive_write_set_format_pax_restricted(a);
      archive_write_add_filter_gzip(a);
      break;
  }
  if (!options.empty()) {
    Check(archive_write_set_options(a, options.c_str()), a, "options");
    archive_write_set_passphrase(a, "secret");
  }
  // Grows as the writer needs: it writes through this callback.
  std::string out;
  archive_write_set_bytes_in_last_block(a, 1);
  Check(archive_write_open(
            a, &out, nullptr,
            [](struct archive*, void* data, const void* buffer, size_t length) -> la_ssize_t {
              static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
              return static_cast<la_ssize_t>(length);
            },
            nullptr),
        a, "open");
  for (const PackMember& m : members) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.Name.c_str());
    const bool hard = m.Type == 0100000 && !m.Link.empty();
    archive_entry_set_filetype(e, m.Type);
    archive_entry_set_perm(e, m.Type == 040000 ? 0755 : 0644);
    if (m.Type == 0120000) archive_entry_set_symlink(e, m.Link.c_str());
    if (hard) archive_entry_set_hardlink(e, m.Link.c_str());
    if (m.Type == 020000 || m.Type == 060000) archive_entry_set_rdev(e, 0x0103);
    archive_entry_set_size(e, m.Type == 0100000 && !hard ? static_cast<la_int64_t>(m.Data.size()) : 0);
    archive_entry_set_mtime(e, 700000000, 0);
    Check(archive_write_header(a, e), a, m.Name.c_str());
    if (m.Type == 0100000 && !hard && !m.Data.empty())
      Check(static_cast<int>(archive_write_data(a, m.Data.data(), m.Data.size())), a, "data");
    archive_entry_free(e);
  }
  Check(archive_write_close(a), a, "close");
  archive_write_free(a);
  return out;
}

std::string UnicodePathField(const std::string& name, const std::string& utf8) {
  std::string f;
  Le16(f, 0x7075);
  Le16(f, static_cast<uint32_t>(5 + utf8.size()));
  f += '\1';
  Le32(f, Crc32(name));
  return f + utf8;
}

std::string HandZip(const std::vector<ZipMember>& members) {
  std::string zip, central;
  for (const ZipMember& m : members) {
    const uint32_t offset = static_cast<uint32_t>(zip.size());
    const uint32_t crc = Crc32(m.Data);
    const auto size = static_cast<uint32_t>(m.Data.size());
    Le32(zip, 0x04034B50);
    Le16(zip, 10);  // version needed
    Le16(zip, m.Flags);
    Le16(zip, 0);  // stored
    Le16(zip, 0);
    Le16(zip, 0x21);  // 1980-01-01
    Le32(zip, crc);
    Le32(zip, size);
    Le32(zip, size);
    Le16(zip, static_cast<uint32_t>(m.Name.size()));
    Le16(zip, static_cast<uint32_t>(m.Extra.size()));
    zip += m.Name + m.Extra + m.Data;

    Le32(central, 0x02014B50);
    Le16(central, m.MadeBy);
    Le16(central, 10);
    Le16(central, m.Flags);
    Le16(central, 0);
    Le16(central, 0);
    Le16(central, 0x21);
    Le32(central, crc);
    Le32(central, size);
    Le32(central, size);
    Le16(central, static_cast<uint32_t>(m.Name.size()));
    Le16(central, static_cast<uint32_t>(m.Extra.size()));
    Le16(central, 0);  // comment
    Le16(central, 0);  // disk
    Le16(central, 0);  // internal attributes
    Le32(central, m.ExternalAttrs);
    Le32(central, offset);
    central += m.Name + m.Extra;
  }
  const auto at = static_cast<uint32_t>(zip.size());
  zip += central;
  Le32(zip, 0x06054B50);
  Le16(zip, 0);
  Le16(zip, 0);
  Le16(zip, static_cast<uint32_t>(members.size()));
  Le16(zip, static_cast<uint32_t>(members.size()));
  Le32(zip, static_cast<uint32_t>(central.size()));
  Le32(zip, at);
  Le16(zip, 0);
  return zip;
}

std::string LzhArchive(const std::vector<PackMember>& members) {
  std::string out;
  for (const PackMember& m : members) {
    std::string h;
    h += static_cast<char>(22 + m.Name.size());  // the header's size after these two bytes
    h += '\0';                                   // its checksum, below
    h += "-lh0-";
    Le32(h, static_cast<uint32_t>(m.Data.size()));  // packed
    Le32(h, static_cast<uint32_t>(m.Data.size()));  // original
    Le16(h, 0);                                     // time
    Le16(h, 0x21);                                  // date: 1980-01-01
    h += '\x20';                                    // attribute: archive
    h += '\0';                                      // level 0
    h += static_cast<char>(m.Name.size());
    h += m.Name;
    Le16(h, Crc16(m.Data));
    unsigned sum = 0;
    for (size_t i = 2; i < h.size(); ++i) sum += static_cast<uint8_t>(h[i]);
    h[1] = static_cast<char>(sum);
    out += h + m.Data;
  }
  return out + '\0';  // the end mark
}

}  // namespace qx::test
