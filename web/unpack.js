// An issue put into the module's file system by the module itself: the
// terminal's own decoders and rules, compiled into it (web/unpack_in_page.cpp),
// read an archive's bytes, or the files a reader chose as if they were an
// archive's entries, so that the same archive or files unpack to the same
// tree, skip the same entries and say so in the same words. Each call
// empties nothing: the folder it is given must be empty; on success the
// module's current folder is the issue's.
import { cp437FromUnicode } from "./chosen.js";

// The module's answer: {answer (an UnpackAnswer of enums.js), message (why it was refused), skipped (the line
// that tells what was left out)}.
function outcome(m, answer) {
  return { answer, message: m.ccall("qx_unpack_message", "string", [], []),
    skipped: m.ccall("qx_unpack_skipped", "string", [], []) };
}

// Bytes copied into the module's memory for the length of use(at).
function withBytes(m, bytes, use) {
  const at = m._malloc(Math.max(1, bytes.length));
  try {
    m.HEAPU8.set(bytes, at);
    return use(at);
  } finally {
    m._free(at);
  }
}

// An archive of any format the page reads, by its content; name is how the messages call it.
export function unpackArchive(m, bytes, name, limit, folder) {
  const answer = withBytes(m, bytes, (at) => m.ccall("qx_unpack_archive", "number",
    ["number", "number", "number", "string", "string"], [at, bytes.length, limit, name, folder]));
  return outcome(m, answer);
}

// Files chosen, [{path, bytes}], each path's name taken in code page 437.
export function unpackFiles(m, files, name, limit, folder) {
  m.ccall("qx_chosen_clear", null, [], []);
  for (const { path, bytes } of files) {
    const cp437 = cp437FromUnicode(path);
    const nameBytes = Uint8Array.from(cp437 ?? "", (c) => c.charCodeAt(0));
    withBytes(m, nameBytes, (nameAt) => withBytes(m, bytes, (at) => m.ccall("qx_chosen_add", null,
      ["number", "number", "number", "number"], [nameAt, cp437 === null ? -1 : nameBytes.length, at, bytes.length])));
  }
  return outcome(m, m.ccall("qx_unpack_chosen", "number", ["number", "string", "string"], [limit, name, folder]));
}
