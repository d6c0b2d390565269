#pragma once
// The methods of ARC and PAK entries, by the number the header stores:
//   1, 2  stored (1 from before the header held the original size)
//   3     packed: runs of three or more as <byte> 90h <count>, 90h 00 a 90h
//   4     squeezed: packed, then Huffman coded with the tree stored ahead
//   5     crunched: 12-bit LZW with a hashed string table
//   6     crunched: packed, then as 5
//   7     crunched: packed, then as 5 with a faster hash
//   8     crunched: packed, then LZW of 9 to 12 bits with a clear code
//   9     squashed: LZW of 9 to 13 bits with a clear code, not packed
//   10    crushed and 11 distilled (PAK): not decoded
#include <string>

#include "archives/stream.h"

namespace qx::archives {

// The method in words with its number, for messages: "crunched (8)".
std::string ArcMethodName(int method);

// Decodes an entry's packed bytes by method into out, whose size is the
// one the entry declares. Bytes beyond that size are BadSize; a stream
// that ends short of it is Truncated; methods 10 and up UnknownMethod.
Decoded DecodeArc(Input& in, Output& out, int method);

}  // namespace qx::archives
