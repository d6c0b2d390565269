#pragma once
// How a call to unpack an issue in the page ended, as the module answers the
// page's script (which reads these names from the generated enums.js).
namespace qx::web {

enum class UnpackAnswer {
  Unpacked,      // the issue is in the folder named, the current folder made the issue's
  Refused,       // nothing unpacked: qx_unpack_message says why
  NotAnArchive,  // the bytes are of no format the page reads, nor of one only the terminal reads
};

}  // namespace qx::web
