// The files a reader chose with Open… or dropped on the page: each with its
// path inside what was chosen (a folder chosen or dropped is the issue's
// top), and that path in code page 437, the bytes DOS would have named it by.
import { GLYPHS } from "./glyphs.js";

const FROM_UNICODE = new Map();
for (let b = 0x80; b < 0x100; ++b) FROM_UNICODE.set(GLYPHS[b], b);

// A name the system gives as text, as code page 437 bytes (a string of one character per byte); null when it has
// a character DOS could not name.
export function cp437FromUnicode(text) {
  let out = "";
  for (const ch of text) {
    const cp = ch.codePointAt(0);
    if (cp < 0x80) out += ch;
    else if (FROM_UNICODE.has(ch)) out += String.fromCharCode(FROM_UNICODE.get(ch));
    else return null;
  }
  return out;
}

// A chosen file's path: inside the folder chosen when a folder was, else its name.
export function chosenPath(file) {
  const relative = file.webkitRelativePath || "";
  return relative.includes("/") ? relative.slice(relative.indexOf("/") + 1) : file.name;
}

// Whether a path names one of an issue's own files (main.kvr, control.kvr), which is never tried as an archive.
export function isIssueFile(path) {
  const name = path.slice(path.lastIndexOf("/") + 1);
  return /^(main|control)\.kvr$/i.test(name);
}

// The files of the items dropped ({file, path}): one folder dropped is the issue's folder, its files the top.
export async function droppedFiles(items) {
  const out = [];
  const walk = async (entry, path) => {
    if (entry.isFile) {
      const file = await new Promise((ok, fail) => entry.file(ok, fail));
      out.push({ file, path });
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      for (;;) {
        const batch = await new Promise((ok, fail) => reader.readEntries(ok, fail));
        if (!batch.length) break;
        for (const e of batch) await walk(e, path ? `${path}/${e.name}` : e.name);
      }
    }
  };
  const entries = [...items].map((i) => i.webkitGetAsEntry && i.webkitGetAsEntry()).filter(Boolean);
  if (entries.length === 1 && entries[0].isDirectory) await walk(entries[0], "");
  else for (const e of entries) await walk(e, e.name);
  return out;
}
