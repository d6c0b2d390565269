#pragma once
// ZIP method 6, "imploded" (PKZIP 1.x): a sliding window of 4K or 8K whose
// copies and literals are coded with Shannon-Fano trees stored before them.
#include "archives/stream.h"

namespace qx::archives {

// bigWindow: general purpose flag bit 1 (8K window, 7 low distance bits);
// literalTree: bit 2 (three trees, literals coded, copies of 3 or more).
// Decodes in until out has taken the entry's declared size (out.Left() == 0),
// without flushing out.
Decoded Explode(Input& in, Output& out, bool bigWindow, bool literalTree);

}  // namespace qx::archives
