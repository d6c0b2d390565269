#include "lzh_encoders.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <stdexcept>

#include "archive_testing.h"

namespace qx::test {

void MsbBitWriter::Put(uint32_t value, int bits) {
  for (int i = bits - 1; i >= 0; --i) {
    pending_ = pending_ << 1 | ((value >> i) & 1);
    if (++count_ == 8) {
      bytes_.push_back(static_cast<char>(pending_));
      pending_ = 0;
      count_ = 0;
    }
  }
}

std::string MsbBitWriter::Finish() {
  if (count_ > 0) Put(0, 8 - count_);
  return std::move(bytes_);
}

std::vector<LzToken> FindMatches(const std::string& data, const std::string& prefix, size_t window, uint32_t minMatch,
                                 uint32_t maxMatch) {
  const std::string all = prefix + data;
  const auto* b = reinterpret_cast<const uint8_t*>(all.data());
  const size_t n = all.size();
  const size_t hashBytes = std::min<size_t>(minMatch, 3);
  constexpr int HashBits = 16;
  constexpr int ChainDepth = 128;
  std::vector<int64_t> head(size_t{1} << HashBits, -1), previous(n, -1);
  const auto hash = [&](size_t p) {
    uint32_t h = 0;
    for (size_t k = 0; k < hashBytes; ++k) h = h << 8 | b[p + k];
    return (h * 2654435761u) >> (32 - HashBits);
  };
  const auto insert = [&](size_t p) {
    if (p + hashBytes > n) return;
    const uint32_t h = hash(p);
    previous[p] = head[h];
    head[h] = static_cast<int64_t>(p);
  };
  for (size_t p = 0; p < prefix.size(); ++p) insert(p);

  std::vector<LzToken> tokens;
  size_t p = prefix.size();
  while (p < n) {
    uint32_t bestLength = 0;
    size_t bestDistance = 0;
    if (p + hashBytes <= n) {
      const size_t limit = std::min<size_t>(maxMatch, n - p);
      int64_t c = head[hash(p)];
      for (int depth = 0; c >= 0 && depth < ChainDepth; ++depth, c = previous[static_cast<size_t>(c)]) {
        const size_t from = static_cast<size_t>(c);
        if (p - from > window) break;
        uint32_t len = 0;
        while (len < limit && b[from + len] == b[p + len]) ++len;
        if (len > bestLength) {
          bestLength = len;
          bestDistance = p - from;
          if (len == limit) break;
        }
      }
    }
    if (bestLength >= minMatch) {
      tokens.push_back({bestLength, static_cast<uint32_t>(bestDistance)});
      for (uint32_t k = 0; k < bestLength; ++k) insert(p + k);
      p += bestLength;
    } else {
      tokens.push_back({0, b[p]});
      insert(p);
      ++p;
    }
  }
  return tokens;
}

namespace {

// Huffman code lengths of at most limit bits (halving the counts until
// the tree is shallow enough); symbols not counted get 0.
std::vector<uint8_t> CodeLengths(const std::vector<uint32_t>& counts, int limit) {
  std::vector<uint32_t> f = counts;
  const size_t n = f.size();
  for (;;) {
    std::vector<int> parent(2 * n, -1);
    using Item = std::pair<uint64_t, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    for (size_t s = 0; s < n; ++s)
      if (f[s] > 0) queue.push({f[s], static_cast<int>(s)});
    std::vector<uint8_t> lengths(n, 0);
    if (queue.size() < 2) return lengths;
    int next = static_cast<int>(n);
    while (queue.size() > 1) {
      const Item a = queue.top();
      queue.pop();
      const Item b = queue.top();
      queue.pop();
      parent[static_cast<size_t>(a.second)] = parent[static_cast<size_t>(b.second)] = next;
      queue.push({a.first + b.first, next++});
    }
    int deepest = 0;
    for (size_t s = 0; s < n; ++s) {
      if (f[s] == 0) continue;
      int depth = 0;
      for (int k = static_cast<int>(s); parent[static_cast<size_t>(k)] >= 0; k = parent[static_cast<size_t>(k)])
        ++depth;
      lengths[s] = static_cast<uint8_t>(depth);
      deepest = std::max(deepest, depth);
    }
    if (deepest <= limit) return lengths;
    for (uint32_t& x : f)
      if (x > 0) x = std::max<uint32_t>(1, x / 2);
  }
}

// Canonical codes in LHA's order: by length, then by symbol.
std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths) {
  std::vector<uint32_t> codes(lengths.size(), 0);
  uint32_t next = 0;
  for (int len = 1; len <= 16; ++len) {
    for (size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s] == len) codes[s] = next++;
    next <<= 1;
  }
  return codes;
}

int UsedSymbols(const std::vector<uint32_t>& counts, int* only) {
  int used = 0;
  *only = 0;
  for (size_t s = 0; s < counts.size(); ++s) {
    if (counts[s] == 0) continue;
    ++used;
    *only = static_cast<int>(s);
  }
  return used;
}

void WriteSmallLengths(MsbBitWriter& w, const std::vector<uint8_t>& lengths, int countBits, int zerosAfter) {
  int n = static_cast<int>(lengths.size());
  while (n > 0 && lengths[static_cast<size_t>(n - 1)] == 0) --n;
  w.Put(static_cast<uint32_t>(n), countBits);
  int i = 0;
  while (i < n) {
    const int k = lengths[static_cast<size_t>(i++)];
    if (k <= 6)
      w.Put(static_cast<uint32_t>(k), 3);
    else
      w.Put((1u << (k - 3)) - 2, k - 3);
    if (i == zerosAfter) {
      while (i < 6 && (i >= n || lengths[static_cast<size_t>(i)] == 0)) ++i;
      w.Put(static_cast<uint32_t>((i - 3) & 3), 2);
    }
  }
}

// The literal code's lengths as runs: what to count, then what to write.
template <typename Emit>
void LiteralLengthRuns(const std::vector<uint8_t>& lengths, Emit emit) {
  int n = static_cast<int>(lengths.size());
  while (n > 0 && lengths[static_cast<size_t>(n - 1)] == 0) --n;
  int i = 0;
  while (i < n) {
    const int k = lengths[static_cast<size_t>(i++)];
    if (k != 0) {
      emit(k + 2, 0, 0);
      continue;
    }
    int count = 1;
    while (i < n && lengths[static_cast<size_t>(i)] == 0) ++i, ++count;
    if (count <= 2) {
      for (int z = 0; z < count; ++z) emit(0, 0, 0);
    } else if (count <= 18) {
      emit(1, count - 3, 4);
    } else if (count == 19) {
      emit(0, 0, 0);
      emit(1, 15, 4);
    } else {
      emit(2, count - 20, 9);
    }
  }
}

int BitLength(uint32_t v) {
  int n = 0;
  while (v) ++n, v >>= 1;
  return n;
}

}  // namespace

std::string EncodeLzhStatic(const std::vector<LzToken>& tokens, const archives::LzhStaticShape& shape,
                            size_t blockCodes) {
  constexpr int LiteralCodes = 510, PackCodes = 19;
  const int positionCodes = shape.PositionCodes;
  MsbBitWriter w;
  for (size_t start = 0; start < tokens.size(); start += blockCodes) {
    const size_t end = std::min(tokens.size(), start + blockCodes);
    std::vector<uint32_t> cCount(LiteralCodes, 0), pCount(static_cast<size_t>(positionCodes), 0);
    for (size_t t = start; t < end; ++t) {
      const LzToken& k = tokens[t];
      if (k.Length == 0) {
        ++cCount[k.Value];
      } else {
        ++cCount[k.Length + 253];
        ++pCount[static_cast<size_t>(BitLength(k.Value - 1))];
      }
    }
    w.Put(static_cast<uint32_t>(end - start), 16);
    const std::vector<uint8_t> cLen = CodeLengths(cCount, 16);
    const std::vector<uint32_t> cCode = CanonicalCodes(cLen);
    int onlyC = 0;
    if (UsedSymbols(cCount, &onlyC) >= 2) {
      std::vector<uint32_t> tCount(PackCodes, 0);
      LiteralLengthRuns(cLen, [&](int symbol, int, int) { ++tCount[static_cast<size_t>(symbol)]; });
      const std::vector<uint8_t> tLen = CodeLengths(tCount, 16);
      const std::vector<uint32_t> tCode = CanonicalCodes(tLen);
      int onlyT = 0;
      if (UsedSymbols(tCount, &onlyT) >= 2) {
        WriteSmallLengths(w, tLen, 5, 3);
      } else {
        w.Put(0, 5);
        w.Put(static_cast<uint32_t>(onlyT), 5);
      }
      int n = LiteralCodes;
      while (n > 0 && cLen[static_cast<size_t>(n - 1)] == 0) --n;
      w.Put(static_cast<uint32_t>(n), 9);
      LiteralLengthRuns(cLen, [&](int symbol, int extra, int extraBits) {
        w.Put(tCode[static_cast<size_t>(symbol)], tLen[static_cast<size_t>(symbol)]);
        w.Put(static_cast<uint32_t>(extra), extraBits);
      });
    } else {
      w.Put(0, 5);
      w.Put(0, 5);
      w.Put(0, 9);
      w.Put(static_cast<uint32_t>(onlyC), 9);
    }
    const std::vector<uint8_t> pLen = CodeLengths(pCount, 16);
    const std::vector<uint32_t> pCode = CanonicalCodes(pLen);
    int onlyP = 0;
    if (UsedSymbols(pCount, &onlyP) >= 2) {
      WriteSmallLengths(w, pLen, shape.PositionBits, -1);
    } else {
      w.Put(0, shape.PositionBits);
      w.Put(static_cast<uint32_t>(onlyP), shape.PositionBits);
    }
    for (size_t t = start; t < end; ++t) {
      const LzToken& k = tokens[t];
      const size_t c = k.Length == 0 ? k.Value : k.Length + 253;
      w.Put(cCode[c], cLen[c]);
      if (k.Length == 0) continue;
      const uint32_t d = k.Value - 1;
      const int p = BitLength(d);
      w.Put(pCode[static_cast<size_t>(p)], pLen[static_cast<size_t>(p)]);
      if (p > 1) w.Put(d - (1u << (p - 1)), p - 1);
    }
  }
  return w.Finish();
}

std::string PackLzhStatic(const std::string& data, const archives::LzhStaticShape& shape, size_t blockCodes) {
  return EncodeLzhStatic(FindMatches(data, "", shape.Window, 3, 256), shape, blockCodes);
}

namespace {

// LHarc 1.x's adaptive Huffman code, kept as its packer keeps it.
class AdaptiveHuffman {
 public:
  static constexpr int Symbols = 314, Nodes = 2 * Symbols - 1, Root = Nodes - 1;

  AdaptiveHuffman() : weight_(Nodes + 1), child_(Nodes), parent_(Nodes + Symbols) {
    for (int s = 0; s < Symbols; ++s) {
      weight_[s] = 1;
      child_[s] = s + Nodes;
      parent_[s + Nodes] = s;
    }
    for (int a = 0, node = Symbols; node < Nodes; a += 2, ++node) {
      weight_[node] = weight_[a] + weight_[a + 1];
      child_[node] = a;
      parent_[a] = parent_[a + 1] = node;
    }
    weight_[Nodes] = 0xFFFF;
    parent_[Root] = 0;
  }

  void Encode(int symbol, MsbBitWriter& w) {
    std::vector<int> path;
    for (int node = parent_[symbol + Nodes]; node != Root; node = parent_[node]) path.push_back(node & 1);
    for (auto it = path.rbegin(); it != path.rend(); ++it) w.Put(static_cast<uint32_t>(*it), 1);
    Update(symbol);
  }

 private:
  void Update(int symbol) {
    if (weight_[Root] == 0x8000) Rebuild();
    // The leaf itself may be node 0; the root's parent, 0, ends the walk.
    int node = parent_[symbol + Nodes];
    do {
      const uint32_t w = ++weight_[node];
      if (w > weight_[node + 1]) {
        int swap = node + 1;
        while (w > weight_[swap + 1]) ++swap;
        weight_[node] = weight_[swap];
        weight_[swap] = w;
        const int mine = child_[node], theirs = child_[swap];
        Adopt(mine, swap);
        Adopt(theirs, node);
        child_[swap] = mine;
        child_[node] = theirs;
        node = swap;
      }
      node = parent_[node];
    } while (node != 0);
  }

  void Adopt(int child, int node) {
    parent_[child] = node;
    if (child < Nodes) parent_[child + 1] = node;
  }

  void Rebuild() {
    std::vector<uint32_t> w;
    std::vector<int> c;
    for (int node = 0; node < Nodes; ++node) {
      if (child_[node] >= Nodes) {
        w.push_back((weight_[node] + 1) / 2);
        c.push_back(child_[node]);
      }
    }
    for (int a = 0; static_cast<int>(w.size()) < Nodes; a += 2) {
      const uint32_t sum = w[static_cast<size_t>(a)] + w[static_cast<size_t>(a) + 1];
      size_t at = w.size();
      while (at > 0 && sum < w[at - 1]) --at;
      w.insert(w.begin() + static_cast<std::ptrdiff_t>(at), sum);
      c.insert(c.begin() + static_cast<std::ptrdiff_t>(at), a);
    }
    for (int node = 0; node < Nodes; ++node) {
      weight_[static_cast<size_t>(node)] = w[static_cast<size_t>(node)];
      child_[static_cast<size_t>(node)] = c[static_cast<size_t>(node)];
    }
    for (int node = 0; node < Nodes; ++node) Adopt(child_[node], node);
  }

  std::vector<uint32_t> weight_;
  std::vector<int> child_, parent_;
};

}  // namespace

std::string PackLh1(const std::string& data) {
  // The window starts as 4096 - 60 spaces.
  const std::vector<LzToken> tokens = FindMatches(data, std::string(4036, ' '), 4036, 3, 60);
  // The fixed code of a position's upper 6 bits.
  std::vector<uint8_t> upperLen;
  const int counts[] = {1, 3, 8, 12, 24, 16};
  for (int n = 0; n < 6; ++n)
    upperLen.insert(upperLen.end(), static_cast<size_t>(counts[n]), static_cast<uint8_t>(n + 3));
  const std::vector<uint32_t> upperCode = CanonicalCodes(upperLen);
  AdaptiveHuffman code;
  MsbBitWriter w;
  for (const LzToken& t : tokens) {
    if (t.Length == 0) {
      code.Encode(static_cast<int>(t.Value), w);
      continue;
    }
    code.Encode(static_cast<int>(t.Length + 253), w);
    const uint32_t p = t.Value - 1;
    w.Put(upperCode[p >> 6], upperLen[p >> 6]);
    w.Put(p & 63, 6);
  }
  return w.Finish();
}

// LArc names a match by its place in the window; with the prefix as long
// as the window's first fill, a byte's place is its offset in prefix + data.
std::string PackLzs(const std::string& data) {
  const size_t fill = 2048 - 17;
  const std::vector<LzToken> tokens = FindMatches(data, std::string(fill, ' '), fill, 2, 17);
  MsbBitWriter w;
  size_t at = fill;
  for (const LzToken& t : tokens) {
    if (t.Length == 0) {
      w.Put(1, 1);
      w.Put(t.Value, 8);
      ++at;
      continue;
    }
    w.Put(0, 1);
    w.Put(static_cast<uint32_t>((at - t.Value) & 2047), 11);
    w.Put(t.Length - 2, 4);
    at += t.Length;
  }
  return w.Finish();
}

std::string PackLz5(const std::string& data) {
  std::string fill;
  for (int i = 0; i < 256; ++i) fill.append(13, static_cast<char>(i));
  for (int i = 0; i < 256; ++i) fill.push_back(static_cast<char>(i));
  for (int i = 0; i < 256; ++i) fill.push_back(static_cast<char>(255 - i));
  fill.append(128, '\0');
  fill.append(4096 - 18 - fill.size(), ' ');
  const std::vector<LzToken> tokens = FindMatches(data, fill, fill.size(), 3, 18);
  std::string out;
  size_t at = fill.size();
  for (size_t group = 0; group < tokens.size(); group += 8) {
    const size_t flagsAt = out.size();
    out.push_back('\0');
    for (size_t k = 0; k < 8 && group + k < tokens.size(); ++k) {
      const LzToken& t = tokens[group + k];
      if (t.Length == 0) {
        out[flagsAt] = static_cast<char>(out[flagsAt] | 1 << k);
        out.push_back(static_cast<char>(t.Value));
        ++at;
        continue;
      }
      const uint32_t place = static_cast<uint32_t>((at - t.Value) & 4095);
      out.push_back(static_cast<char>(place & 0xFF));
      out.push_back(static_cast<char>((place >> 4 & 0xF0) | (t.Length - 3)));
      at += t.Length;
    }
  }
  return out;
}

uint16_t LzhCrc(const std::string& data) { return Crc16Of(data); }

namespace {

constexpr uint32_t StampDos = 0x5D988629;  // a DOS date and time
constexpr uint32_t StampUnix = 0x6B2D4D0E;

}  // namespace

std::string LzhMemberBytes(const LzhMember& m) {
  if (m.Method.size() != 5) throw std::invalid_argument("a method id has 5 bytes");
  // Extended headers as type + data, in the order written.
  std::vector<std::string> extended;
  if (m.Level >= 2 && m.HeaderCrc) extended.push_back(std::string("\x00\x00\x00", 3));
  if (m.Level >= 2) extended.push_back("\x01" + m.Name);
  if (m.Level >= 1 && !m.Folder.empty()) extended.push_back("\x02" + m.Folder);
  if (m.Level >= 1 && m.UnixMode) {
    std::string e = "\x50";
    PutLe(e, *m.UnixMode, 2);
    extended.push_back(e);
  }
  std::string h;
  if (m.Level <= 1) {
    h = std::string(2, '\0') + m.Method;
    const size_t packedAt = h.size();
    PutLe(h, m.Packed.size(), 4);
    PutLe(h, m.Size, 4);
    PutLe(h, StampDos, 4);
    h.push_back(m.Level == 0 ? '\0' : ' ');
    h.push_back(static_cast<char>(m.Level));
    h.push_back(static_cast<char>(m.Name.size()));
    h += m.Name;
    PutLe(h, m.Crc, 2);
    if (m.Level == 1) {
      h.push_back('M');
      PutLe(h, extended.empty() ? 0 : extended[0].size() + 2, 2);
    }
    if (h.size() > 257) throw std::invalid_argument("a name too long for a level 0 or 1 header");
    h[0] = static_cast<char>(h.size() - 2);
    unsigned sum = 0;
    for (size_t i = 2; i < h.size(); ++i) sum += static_cast<uint8_t>(h[i]);
    h[1] = static_cast<char>(sum & 0xFF);
    uint64_t extendedSize = 0;
    for (size_t i = 0; i < extended.size(); ++i) {
      h += extended[i];
      PutLe(h, i + 1 < extended.size() ? extended[i + 1].size() + 2 : 0, 2);
      extendedSize += extended[i].size() + 2;
    }
    // Level 1 counts its extended headers in the packed size (the checksum
    // covers the packed size, so it is summed again).
    if (extendedSize > 0) {
      SetLe(h, packedAt, m.Packed.size() + extendedSize, 4);
      unsigned again = 0;
      for (size_t i = 2; i < static_cast<size_t>(static_cast<uint8_t>(h[0])) + 2; ++i)
        again += static_cast<uint8_t>(h[i]);
      h[1] = static_cast<char>(again & 0xFF);
    }
    return h + m.Packed;
  }
  const int sizeBytes = m.Level == 2 ? 2 : 4;
  h = m.Level == 2 ? std::string("\0\0", 2) : std::string("\x04\x00", 2);
  h += m.Method;
  PutLe(h, m.Packed.size(), 4);
  PutLe(h, m.Size, 4);
  PutLe(h, StampUnix, 4);
  h.push_back(' ');
  h.push_back(static_cast<char>(m.Level));
  PutLe(h, m.Crc, 2);
  h.push_back('U');
  const size_t totalAt = h.size();
  if (m.Level == 3) PutLe(h, 0, 4);
  PutLe(h, extended.empty() ? 0 : extended[0].size() + static_cast<size_t>(sizeBytes), sizeBytes);
  size_t crcAt = 0;
  for (size_t i = 0; i < extended.size(); ++i) {
    if (extended[i][0] == '\0') crcAt = h.size() + 1;
    h += extended[i];
    PutLe(h, i + 1 < extended.size() ? extended[i + 1].size() + static_cast<size_t>(sizeBytes) : 0, sizeBytes);
  }
  // A level 2 header whose size ends in a zero byte would read as the end.
  if (m.Level == 2 && (h.size() & 0xFF) == 0) h.push_back('\0');
  if (m.Level == 2)
    SetLe(h, 0, h.size(), 2);
  else
    SetLe(h, totalAt, h.size(), 4);
  if (crcAt) SetLe(h, crcAt, LzhCrc(h), 2);
  return h + m.Packed;
}

LzhMember MakeLzhMember(const std::string& method, int level, const std::string& name, const std::string& data) {
  LzhMember m;
  m.Method = method;
  m.Level = level;
  m.Size = data.size();
  m.Crc = LzhCrc(data);
  const size_t slash = name.rfind('\\');
  if (level == 0 || slash == std::string::npos) {
    m.Name = name;
  } else {
    m.Name = name.substr(slash + 1);
    m.Folder = name.substr(0, slash);
    std::replace(m.Folder.begin(), m.Folder.end(), '\\', '\xFF');
  }
  if (method == "-lh0-" || method == "-lz4-" || method == "-lhd-")
    m.Packed = data;
  else if (method == "-lh1-")
    m.Packed = PackLh1(data);
  else if (method == "-lh4-")
    m.Packed = PackLzhStatic(data, archives::Lh4);
  else if (method == "-lh5-")
    m.Packed = PackLzhStatic(data, archives::Lh5);
  else if (method == "-lh6-")
    m.Packed = PackLzhStatic(data, archives::Lh6);
  else if (method == "-lh7-")
    m.Packed = PackLzhStatic(data, archives::Lh7);
  else if (method == "-lzs-")
    m.Packed = PackLzs(data);
  else if (method == "-lz5-")
    m.Packed = PackLz5(data);
  else
    throw std::invalid_argument("no packer for " + method);
  return m;
}

}  // namespace qx::test
