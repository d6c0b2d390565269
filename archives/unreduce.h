#pragma once
// ZIP methods 2 to 5, "reduced" (PKZIP 0.9x): bytes coded by follower sets
// (each byte's likely successors), then expanded by DLE-marked copies.
#include "archives/stream.h"

namespace qx::archives {

// factor is the method less one (1 to 4): how many bits of a copy's first
// byte go to its distance. Decodes in until out has taken the entry's
// declared size (out.Left() == 0), without flushing out.
Decoded Unreduce(Input& in, Output& out, int factor);

}  // namespace qx::archives
