#pragma once
// Archive kinds common in the DOS days that the archive library does not
// read: told apart by their first bytes, so the message can name them.
#include <optional>
#include <string_view>

namespace qx::unpack {

// How many of a file's first bytes ForeignArchiveKind looks at.
inline constexpr size_t ForeignHeadBytes = 32;

// "ARC", "ZOO" or "ARJ" when head (a file's first bytes) starts one.
std::optional<std::string_view> ForeignArchiveKind(std::string_view head);

}  // namespace qx::unpack
