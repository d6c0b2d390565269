// An issue put into the module's file system by the terminal's own decoders
// and rules, compiled into a module of their own (qx_unpack.js, from
// web/unpack_in_page.cpp), fetched the first time an archive or files are
// given: they read an archive's bytes, or the files a reader chose as if
// they were an archive's entries, so that the same archive or files unpack
// to the same tree, skip the same entries and say so in the same words.
// The tree is unpacked in that module's own file system, then copied into
// the program's, under the folder given, which must be empty; on success
// the program's current folder is the issue's.
import { UnpackAnswer } from "./enums.js";
import { cp437FromUnicode } from "./chosen.js";

let unpacker = null;  // the promise of the unpacking module, once asked for

function unpackingModule() {
  unpacker ??= new Promise((resolve, reject) => {
    const script = document.createElement("script");
    script.src = new URL("qx_unpack.js", import.meta.url).href;
    script.onload = () => createQxUnpack().then(resolve, reject);
    script.onerror = () => {
      unpacker = null;  // asked again next time
      script.remove();
      reject(new Error("qx_unpack.js"));
    };
    document.head.append(script);
  });
  return unpacker;
}

// The module's answer: {answer (an UnpackAnswer of enums.js), message (why it was refused), skipped (the line
// that tells what was left out)}.
function outcome(u, answer) {
  return { answer, message: u.ccall("qx_unpack_message", "string", [], []),
    skipped: u.ccall("qx_unpack_skipped", "string", [], []) };
}

// Bytes copied into the module's memory for the length of use(at).
function withBytes(u, bytes, use) {
  const at = u._malloc(Math.max(1, bytes.length));
  try {
    u.HEAPU8.set(bytes, at);
    return use(at);
  } finally {
    u._free(at);
  }
}

// Folder and what it holds, from one file system into another (names one character per byte in both), or
// only removed from the first when Into is null.
function move(from, into, folder) {
  for (const name of from.readdir(folder)) {
    if (name === "." || name === "..") continue;
    const path = `${folder}/${name}`;
    if (from.isDir(from.lstat(path).mode)) {
      into?.mkdir(path);
      move(from, into, path);
      from.rmdir(path);
    } else {
      into?.writeFile(path, from.readFile(path));
      from.unlink(path);
    }
  }
}

// An unpacker that cannot be fetched refuses, saying so.
const UNLOADED = { answer: UnpackAnswer.Refused, message: "The page's unpacker (qx_unpack.js) cannot be loaded.", skipped: "" };

// Runs Unpack (the unpacking module's call) into Folder of that module, then moves the tree into the program's.
function unpackInto(m, u, folder, unpack) {
  u.FS.chdir("/");
  try {
    u.FS.mkdir(folder);
  } catch {
    // there from an earlier call, and emptied then
  }
  const answer = unpack();
  const got = outcome(u, answer);
  const issue = u.FS.cwd();
  u.FS.chdir("/");
  move(u.FS, answer === UnpackAnswer.Unpacked ? m.FS : null, folder);
  if (answer === UnpackAnswer.Unpacked) m.FS.chdir(issue);
  return got;
}

// An archive of any format the page reads, by its content; name is how the messages call it.
export async function unpackArchive(m, bytes, name, limit, folder) {
  const u = await unpackingModule().catch(() => null);
  if (!u) return UNLOADED;
  return unpackInto(m, u, folder, () => withBytes(u, bytes, (at) => u.ccall("qx_unpack_archive", "number",
    ["number", "number", "number", "string", "string"], [at, bytes.length, limit, name, folder])));
}

// Files chosen, [{path, bytes}], each path's name taken in code page 437.
export async function unpackFiles(m, files, name, limit, folder) {
  const u = await unpackingModule().catch(() => null);
  if (!u) return UNLOADED;
  u.ccall("qx_chosen_clear", null, [], []);
  for (const { path, bytes } of files) {
    const cp437 = cp437FromUnicode(path);
    const nameBytes = Uint8Array.from(cp437 ?? "", (c) => c.charCodeAt(0));
    withBytes(u, nameBytes, (nameAt) => withBytes(u, bytes, (at) => u.ccall("qx_chosen_add", null,
      ["number", "number", "number", "number"], [nameAt, cp437 === null ? -1 : nameBytes.length, at, bytes.length])));
  }
  return unpackInto(m, u, folder, () => u.ccall("qx_unpack_chosen", "number", ["number", "string", "string"],
    [limit, name, folder]));
}
