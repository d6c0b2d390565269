// The files a reader chooses or drops: their paths inside what was chosen,
// their names in code page 437, and which of them is an issue's own file.
import assert from "node:assert/strict";
import { test } from "node:test";
import { chosenPath, cp437FromUnicode, droppedFiles, isIssueFile } from "../../build-web/site/chosen.js";

test("a name given as text becomes its code page 437 bytes, or nothing when DOS could not write it", () => {
  assert.equal(cp437FromUnicode("MAIN.KVR"), "MAIN.KVR");
  assert.equal(cp437FromUnicode("CAFÉ/ÉTUDE±.KVR"), "CAF\x90/\x90TUDE\xf1.KVR");
  assert.equal(cp437FromUnicode("ŁÓDŹ.KVR"), null);
  assert.equal(cp437FromUnicode("\u{1F600}.KVR"), null);
});

test("a file chosen inside a folder keeps its path under that folder; one chosen alone is its name", () => {
  assert.equal(chosenPath({ webkitRelativePath: "KRON0690/SYSOP/NOTES.KVR", name: "NOTES.KVR" }), "SYSOP/NOTES.KVR");
  assert.equal(chosenPath({ webkitRelativePath: "", name: "KRON0690.ZIP" }), "KRON0690.ZIP");
});

test("only main.kvr and control.kvr, in any case and folder, are an issue's own files", () => {
  for (const path of ["MAIN.KVR", "control.kvr", "KRON/Main.Kvr"]) assert.equal(isIssueFile(path), true, path);
  for (const path of ["KRON0690.ZIP", "MAIN.KVR.ZIP", "MAIN.KV", "XMAIN.KVR", "MAIN.KVR/NOTES"]) {
    assert.equal(isIssueFile(path), false, path);
  }
});

test("files dropped: one folder is the issue's top; several items keep their own names", async () => {
  const file = (name) => ({ isFile: true, name, file: (ok) => ok({ name }) });
  const folder = (name, children) => {
    let read = false;
    const readEntries = (ok) => {
      ok(read ? [] : children);
      read = true;
    };
    return { isDirectory: true, name, createReader: () => ({ readEntries }) };
  };
  const item = (entry) => ({ webkitGetAsEntry: () => entry });
  const paths = async (...entries) => (await droppedFiles(entries.map(item))).map((f) => f.path);
  assert.deepEqual(await paths(folder("KRON0690", [file("MAIN.KVR"), folder("SYSOP", [file("NOTES.KVR")])])),
    ["MAIN.KVR", "SYSOP/NOTES.KVR"]);
  assert.deepEqual(await paths(file("MAIN.KVR"), folder("SYSOP", [file("NOTES.KVR")])), ["MAIN.KVR", "SYSOP/NOTES.KVR"]);
  assert.deepEqual(await paths(folder("KRON0690", [file("MAIN.KVR")]), file("CONTROL.KVR")),
    ["KRON0690/MAIN.KVR", "CONTROL.KVR"]);
});
