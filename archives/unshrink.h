#pragma once
// ZIP method 1, "shrunk" (PKZIP 1.x): LZW with codes of 9 to 13 bits, whose
// width the packer raises (256 then 1) and whose table it clears of its
// leaves when it likes (256 then 2).
#include "archives/stream.h"

namespace qx::archives {

// Decodes in until out has taken the entry's declared size (out.Left() == 0),
// without flushing out.
Decoded Unshrink(Input& in, Output& out);

}  // namespace qx::archives
