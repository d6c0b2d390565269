#include "zip_encoders.h"

#include <algorithm>
#include <memory>
#include <queue>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "archive_testing.h"

namespace qx::test {
namespace {

// Bits low first, as PKZIP packs them.
using BitWriter = LsbBitWriter;

// ---- Shrink ----

constexpr int ShrinkControl = 256;
constexpr int ShrinkFirst = 257;
constexpr int ShrinkCodes = 8192;

struct ShrinkTable {
  int Parent[ShrinkCodes];
  uint8_t Byte[ShrinkCodes];
  bool InUse[ShrinkCodes] = {};
  std::unordered_map<uint32_t, int> Child;  // parent << 8 | byte -> code
  int Count = 0;

  static uint32_t Key(int parent, uint8_t byte) { return static_cast<uint32_t>(parent) << 8 | byte; }
  int LowestFree() const {
    int c = ShrinkFirst;
    while (c < ShrinkCodes && InUse[c]) ++c;
    return c;
  }
  void Add(int parent, uint8_t byte) {
    const int c = LowestFree();
    if (c >= ShrinkCodes) throw std::logic_error("shrink table overfull");
    Parent[c] = parent;
    Byte[c] = byte;
    InUse[c] = true;
    Child[Key(parent, byte)] = c;
    ++Count;
  }
  void PartialClear() {
    bool hasChild[ShrinkCodes] = {};
    for (int c = ShrinkFirst; c < ShrinkCodes; ++c)
      if (InUse[c] && Parent[c] >= ShrinkFirst) hasChild[Parent[c]] = true;
    for (int c = ShrinkFirst; c < ShrinkCodes; ++c) {
      if (!InUse[c] || hasChild[c]) continue;
      InUse[c] = false;
      Child.erase(Key(Parent[c], Byte[c]));
      --Count;
    }
  }
};

// ---- Copies in a window ----

struct Token {
  int Length = 0;  // 0: the literal Byte
  int Distance = 0;
  uint8_t Byte = 0;
};

template <typename Accept>
std::vector<Token> FindCopies(const std::string& data, int minLength, int maxLength, int maxDistance, bool zerosBefore,
                              Accept accept) {
  // With zerosBefore the window starts full of zeros, as the decoder's does.
  const int base = zerosBefore ? maxDistance : 0;
  std::string buffer(static_cast<size_t>(base), '\0');
  buffer += data;
  const int size = static_cast<int>(buffer.size());
  constexpr int HashSize = 1 << 15;
  constexpr int Depth = 48;
  std::vector<int> head(HashSize, -1), previous(buffer.size(), -1);
  const auto hash = [&](int at) {
    uint32_t h = 0;
    for (int k = 0; k < minLength; ++k) h = h * 0x9E3779B1u + static_cast<uint8_t>(buffer[at + k]);
    return static_cast<int>((h >> 7) % HashSize);
  };
  const auto insert = [&](int at) {
    if (at + minLength > size) return;
    const int h = hash(at);
    previous[at] = head[h];
    head[h] = at;
  };
  for (int at = 0; at < base; ++at) insert(at);
  std::vector<Token> tokens;
  for (int at = base; at < size;) {
    Token best;
    best.Byte = static_cast<uint8_t>(buffer[at]);
    if (at + minLength <= size) {
      int candidate = head[hash(at)];
      for (int d = 0; d < Depth && candidate >= 0; ++d, candidate = previous[candidate]) {
        const int distance = at - candidate;
        if (distance > maxDistance) break;
        int length = 0;
        const int most = std::min(maxLength, size - at);
        while (length < most && buffer[candidate + length] == buffer[at + length]) ++length;
        if (length >= minLength && length > best.Length && accept(length, distance)) {
          best.Length = length;
          best.Distance = distance;
        }
      }
    }
    const int step = best.Length > 0 ? best.Length : 1;
    tokens.push_back(best);
    for (int k = 0; k < step; ++k) insert(at + k);
    at += step;
  }
  return tokens;
}

// ---- Shannon-Fano trees (made as Huffman trees: any whole tree will do) ----

std::vector<int> CodeLengths(std::vector<uint64_t> weights, int maxLength) {
  const int n = static_cast<int>(weights.size());
  for (;;) {
    using Node = std::pair<uint64_t, int>;
    std::priority_queue<Node, std::vector<Node>, std::greater<>> queue;
    std::vector<int> parent(static_cast<size_t>(2 * n), -1);
    for (int i = 0; i < n; ++i) queue.push({weights[static_cast<size_t>(i)], i});
    int next = n;
    while (queue.size() > 1) {
      const Node a = queue.top();
      queue.pop();
      const Node b = queue.top();
      queue.pop();
      parent[static_cast<size_t>(a.second)] = next;
      parent[static_cast<size_t>(b.second)] = next;
      queue.push({a.first + b.first, next++});
    }
    std::vector<int> lengths(static_cast<size_t>(n), 0);
    int longest = 0;
    for (int i = 0; i < n; ++i) {
      for (int p = parent[static_cast<size_t>(i)]; p >= 0; p = parent[static_cast<size_t>(p)])
        ++lengths[static_cast<size_t>(i)];
      longest = std::max(longest, lengths[static_cast<size_t>(i)]);
    }
    if (longest <= maxLength) return lengths;
    for (auto& w : weights) w = (w >> 1) | 1;
  }
}

struct SfTree {
  std::vector<int> Lengths;
  std::vector<uint32_t> Sent;  // each value's code in the order it is sent, first bit lowest

  explicit SfTree(const std::vector<uint64_t>& counts) {
    std::vector<uint64_t> weights(counts);
    for (auto& w : weights) ++w;  // every value has a code
    Lengths = CodeLengths(weights, 16);
    // PKZIP's codes, as its note builds them: sorted by length (then value),
    // counted down from the end, each code sent top bit first.
    const int n = static_cast<int>(Lengths.size());
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return Lengths[static_cast<size_t>(a)] < Lengths[static_cast<size_t>(b)]; });
    Sent.assign(static_cast<size_t>(n), 0);
    uint32_t code = 0, increment = 0;
    int lastLength = 0;
    for (int i = n - 1; i >= 0; --i) {
      const int value = order[static_cast<size_t>(i)];
      const int length = Lengths[static_cast<size_t>(value)];
      code += increment;
      if (length != lastLength) {
        lastLength = length;
        increment = 1u << (16 - length);
      }
      uint32_t sent = 0;
      for (int b = 0; b < length; ++b) sent |= ((code >> (15 - b)) & 1u) << b;
      Sent[static_cast<size_t>(value)] = sent;
    }
  }
  void Put(BitWriter& w, int value) const {
    w.Put(Sent[static_cast<size_t>(value)], Lengths[static_cast<size_t>(value)]);
  }
  std::string Stored() const {
    std::string runs;
    const size_t n = Lengths.size();
    for (size_t i = 0; i < n;) {
      size_t run = 1;
      while (i + run < n && Lengths[i + run] == Lengths[i] && run < 16) ++run;
      runs.push_back(static_cast<char>((run - 1) << 4 | static_cast<size_t>(Lengths[i] - 1)));
      i += run;
    }
    return std::string(1, static_cast<char>(runs.size() - 1)) + runs;
  }
};

}  // namespace

std::string Shrink(const std::string& data, int tableLimit, ShrinkStats* stats) {
  ShrinkStats local;
  ShrinkStats& s = stats ? *stats : local;
  s = ShrinkStats{};
  if (tableLimit < 1 || tableLimit > ShrinkFullTable) throw std::invalid_argument("shrink table limit");
  if (data.empty()) return "";
  auto table = std::make_unique<ShrinkTable>();
  BitWriter w;
  int width = 9;
  const auto emit = [&](int code) {
    while (code >= (1 << width)) {
      w.Put(ShrinkControl, width);
      w.Put(1, width);
      ++width;
    }
    w.Put(static_cast<uint32_t>(code), width);
    s.Widest = std::max(s.Widest, width);
  };
  int prefix = static_cast<uint8_t>(data[0]);
  bool full = false;  // the table holds tableLimit codes: a byte, then a clear
  for (size_t i = 1; i < data.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(data[i]);
    if (!full) {
      const auto it = table->Child.find(ShrinkTable::Key(prefix, c));
      if (it != table->Child.end()) {
        prefix = it->second;
        continue;
      }
    }
    emit(prefix);
    if (full) {
      w.Put(ShrinkControl, width);
      w.Put(2, width);
      table->PartialClear();
      ++s.Clears;
      full = false;
    }
    table->Add(prefix, c);
    full = table->Count >= tableLimit;
    prefix = c;
  }
  emit(prefix);
  return w.Bytes();
}

std::string Reduce(const std::string& data, int factor, bool zerosBefore) {
  if (factor < 1 || factor > 4) throw std::invalid_argument("reduce factor");
  constexpr int Dle = 144;
  const int lengthMask = 0xFF >> factor;
  const int maxDistance = 256 << factor;
  // A copy's first byte may not be 0 (DLE 0 is the byte 144): a copy of 3
  // must come from farther than 256.
  const auto tokens = FindCopies(data, 3, lengthMask + 255 + 3, maxDistance, zerosBefore,
                                 [](int length, int distance) { return length > 3 || distance > 256; });
  std::string stage;  // the bytes the follower sets code
  for (const Token& t : tokens) {
    if (t.Length == 0) {
      stage.push_back(static_cast<char>(t.Byte));
      if (t.Byte == Dle) stage.push_back('\0');
      continue;
    }
    const int length = t.Length - 3;
    const int high = (t.Distance - 1) >> 8;
    stage.push_back(static_cast<char>(Dle));
    stage.push_back(static_cast<char>(high << (8 - factor) | std::min(length, lengthMask)));
    if (length >= lengthMask) stage.push_back(static_cast<char>(length - lengthMask));
    stage.push_back(static_cast<char>((t.Distance - 1) & 0xFF));
  }
  // Each byte's followers, the most frequent first, up to 32.
  std::vector<std::vector<uint64_t>> counts(256, std::vector<uint64_t>(256, 0));
  int last = 0;
  for (char ch : stage) {
    const uint8_t c = static_cast<uint8_t>(ch);
    ++counts[static_cast<size_t>(last)][c];
    last = c;
  }
  std::vector<std::vector<int>> sets(256);
  for (int j = 0; j < 256; ++j) {
    std::vector<int> followers;
    for (int c = 0; c < 256; ++c)
      if (counts[static_cast<size_t>(j)][static_cast<size_t>(c)] > 0) followers.push_back(c);
    std::stable_sort(followers.begin(), followers.end(), [&](int a, int b) {
      return counts[static_cast<size_t>(j)][static_cast<size_t>(a)] >
             counts[static_cast<size_t>(j)][static_cast<size_t>(b)];
    });
    if (followers.size() > 32) followers.resize(32);
    sets[static_cast<size_t>(j)] = followers;
  }
  const auto indexBits = [](size_t n) {
    int b = 1;
    while ((size_t{1} << b) < n) ++b;
    return b;
  };
  BitWriter w;
  for (int j = 255; j >= 0; --j) {
    const auto& set = sets[static_cast<size_t>(j)];
    w.Put(static_cast<uint32_t>(set.size()), 6);
    for (int c : set) w.Put(static_cast<uint32_t>(c), 8);
  }
  last = 0;
  for (char ch : stage) {
    const uint8_t c = static_cast<uint8_t>(ch);
    const auto& set = sets[last];
    if (set.empty()) {
      w.Put(c, 8);
    } else {
      const auto it = std::find(set.begin(), set.end(), c);
      if (it == set.end()) {
        w.Put(1, 1);
        w.Put(c, 8);
      } else {
        w.Put(0, 1);
        w.Put(static_cast<uint32_t>(it - set.begin()), indexBits(set.size()));
      }
    }
    last = c;
  }
  return w.Bytes();
}

std::string Implode(const std::string& data, bool bigWindow, bool literalTree, bool zerosBefore) {
  const int minimum = literalTree ? 3 : 2;
  const int lowBits = bigWindow ? 7 : 6;
  const auto tokens = FindCopies(data, minimum, minimum + 63 + 255, bigWindow ? 8192 : 4096, zerosBefore,
                                 [](int, int) { return true; });
  std::vector<uint64_t> literals(256, 0), lengths(64, 0), distances(64, 0);
  for (const Token& t : tokens) {
    if (t.Length == 0) {
      ++literals[t.Byte];
    } else {
      ++lengths[static_cast<size_t>(std::min(t.Length - minimum, 63))];
      ++distances[static_cast<size_t>((t.Distance - 1) >> lowBits)];
    }
  }
  const SfTree literalCodes(literals), lengthCodes(lengths), distanceCodes(distances);
  std::string out;
  if (literalTree) out += literalCodes.Stored();
  out += lengthCodes.Stored();
  out += distanceCodes.Stored();
  BitWriter w;
  for (const Token& t : tokens) {
    if (t.Length == 0) {
      w.Put(1, 1);
      if (literalTree)
        literalCodes.Put(w, t.Byte);
      else
        w.Put(t.Byte, 8);
      continue;
    }
    const int distance = t.Distance - 1;
    const int length = t.Length - minimum;
    w.Put(0, 1);
    w.Put(static_cast<uint32_t>(distance), lowBits);
    distanceCodes.Put(w, distance >> lowBits);
    lengthCodes.Put(w, std::min(length, 63));
    if (length >= 63) w.Put(static_cast<uint32_t>(length - 63), 8);
  }
  return out + w.Bytes();
}

uint32_t ZipCrc(const std::string& data) { return Crc32Of(data); }

ZipEntry PackEntry(const std::string& name, const std::string& data, uint16_t method, uint16_t flags) {
  ZipEntry e;
  e.Name = name;
  e.Method = method;
  e.Flags = flags;
  e.Size = static_cast<uint32_t>(data.size());
  e.Crc = ZipCrc(data);
  if (method == 0)
    e.Packed = data;
  else if (method == 1)
    e.Packed = Shrink(data);
  else if (method >= 2 && method <= 5)
    e.Packed = Reduce(data, method - 1);
  else if (method == 6)
    e.Packed = Implode(data, flags & ImplodeBigWindow, flags & ImplodeLiteralTree);
  else
    throw std::invalid_argument("no packer for this method");
  return e;
}

std::string ZipArchive(const std::vector<ZipEntry>& entries) {
  const auto u16 = [](std::string& s, uint64_t v) { PutLe(s, v, 2); };
  const auto u32 = [](std::string& s, uint64_t v) { PutLe(s, v, 4); };
  constexpr uint32_t Version = 10;                            // 1.0, MS-DOS
  constexpr uint32_t Date = (1990 - 1980) << 9 | 1 << 5 | 1;  // 1 January 1990, at midnight
  std::string out, directory;
  for (const ZipEntry& e : entries) {
    const auto offset = static_cast<uint32_t>(out.size());
    const auto common = [&](std::string& s) {
      u16(s, Version);
      u16(s, e.Flags);
      u16(s, e.Method);
      u16(s, 0);
      u16(s, Date);
      u32(s, e.Crc);
      u32(s, static_cast<uint32_t>(e.Packed.size()));
      u32(s, e.Size);
      u16(s, static_cast<uint32_t>(e.Name.size()));
      u16(s, 0);  // no extra field
    };
    u32(out, 0x04034B50);
    common(out);
    out += e.Name;
    out += e.Packed;
    u32(directory, 0x02014B50);
    u16(directory, Version);  // made by
    common(directory);
    u16(directory, 0);  // comment
    u16(directory, 0);  // disk
    u16(directory, 0);  // internal attributes
    u32(directory, 0);  // external attributes
    u32(directory, offset);
    directory += e.Name;
  }
  const auto start = static_cast<uint32_t>(out.size());
  out += directory;
  u32(out, 0x06054B50);
  u16(out, 0);
  u16(out, 0);
  u16(out, static_cast<uint32_t>(entries.size()));
  u16(out, static_cast<uint32_t>(entries.size()));
  u32(out, static_cast<uint32_t>(directory.size()));
  u32(out, start);
  u16(out, 0);
  return out;
}

}  // namespace qx::test
