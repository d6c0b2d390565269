// The page around QX's module: the screen, the keyboard and the touch keys,
// the speaker, the issue to read (a folder on this site, an archive on this
// site, files chosen or dropped, or the sample), and how the program ended. The
// module calls the object given to it as qxPage (web/emscripten_port.cpp).
import { FetchAnswer, HostRequest, IssueSource, UnpackAnswer } from "./enums.js";
import { GLYPHS } from "./glyphs.js";
import { fetchLimited, insideFolder, issueFromAddress, looksLikeFolder, PAGE_LIMIT, sentToFolder } from "./issue.js";
import { pcKey } from "./keys.js";
import { cellSize, pixelGrid, Screen } from "./screen.js";
import { Speaker } from "./audio.js";
import { chosenPath, droppedFiles, isIssueFile } from "./chosen.js";
import { unpackArchive, unpackFiles } from "./unpack.js";
import { Announcer } from "./announce.js";

const screenElement = document.getElementById("screen");
const screen = new Screen(screenElement, document.getElementById("cursor"));
const speaker = new Speaker();
const announcer = new Announcer(document.getElementById("spoken"), () => screen.model());
const message = document.getElementById("message");
const again = document.getElementById("again");

// What the tests read: the host's log of requests (each kind in words), the frames drawn, how each run ended.
const LOGGED = { [HostRequest.Yield]: "yield", [HostRequest.Sleep]: "sleep", [HostRequest.WaitForKey]: "wait-for-key",
  [HostRequest.Fetch]: "fetch", [HostRequest.Tone]: "tone", [HostRequest.Bell]: "bell" };
const hostLog = [];
const runs = [];
window.qx = { hostLog, draws: screen.draws, runs, told: announcer.told,
  sound: () => ({ on: !!speaker.context, muted: speaker.muted }),
  wasmBytes: () => (qxModule ? qxModule.HEAPU8.length : 0), files: () => (qxModule ? issueFiles(qxModule.FS) : []) };

function say(text) {
  message.textContent = text;  // always text, never markup
}

// ---- The screen's size: cells of whole device pixels, as large as the window allows (screen.js), laid out
// again when the window's size or its device pixels change (a browser's zoom, another monitor). The bar and the
// status line go under the screen, or beside it where that leaves a larger screen (a phone on its side).
const pageElement = document.getElementById("page");
const bar = document.getElementById("bar");
const statusLine = document.getElementById("status");
function layout() {
  const ratio = window.devicePixelRatio || 1;
  const { clientWidth: width, clientHeight: height } = document.documentElement;
  pageElement.classList.remove("beside");
  const under = cellSize(width, height - bar.offsetHeight - statusLine.offsetHeight, ratio);
  pageElement.classList.add("beside");
  const side = bar.offsetWidth;
  const beside = cellSize(width - side, height, ratio);
  const besideLarger = beside.width * beside.height > under.width * under.height;
  pageElement.classList.toggle("beside", besideLarger);
  const cell = besideLarger ? beside : under;
  screen.resize(cell, ratio);
  // Centred, at a whole step of the canvas's pixel grid.
  const grid = pixelGrid(ratio);
  const room = Math.floor((width - (besideLarger ? side : 0)) * ratio) - screen.size.width;
  screenElement.style.marginLeft = `${(Math.max(0, Math.floor(room / 2 / grid)) * grid) / ratio}px`;
}
function watchPixelRatio() {
  const ratio = window.devicePixelRatio || 1;
  window.matchMedia(`(resolution: ${ratio}dppx)`).addEventListener("change", () => {
    layout();
    watchPixelRatio();
  }, { once: true });
}
window.addEventListener("resize", layout);
watchPixelRatio();
layout();
// What the tests read: the layout in device pixels.
window.qx.layout = () => ({ ratio: screen.ratio, cell: screen.cell, size: screen.size,
  beside: pageElement.classList.contains("beside") });

// ---- Keys: kept from the first moment, taken by the program's polls and waits.
const keys = [];
let keyWaiter = null;
window.qx.keysWaiting = () => keys.length;  // for the tests
// For the tests: the program waits for a key now, having taken every key before (a wait noted in the host's log
// may be one that a key has already ended). Its screen is drawn in the browser's next frame.
window.qx.waitingForKey = () => keyWaiter !== null;
function pushKey(key) {
  keys.push(key);
  if (keyWaiter) {
    const wake = keyWaiter;
    keyWaiter = null;
    wake();
  }
}
function textSelected() {
  const s = window.getSelection();
  return !!s && !s.isCollapsed && s.toString() !== "";
}
// The bar's controls, which the keyboard reaches with Tab: Enter and Space there are the control's own.
const barControl = (target) => target instanceof Element && !!target.closest("#bar button, #status button");
document.addEventListener("keydown", (e) => {
  speaker.unlock();
  if (barControl(e.target) && (e.key === "Enter" || e.key === " ") && !e.ctrlKey && !e.altKey) return;
  const key = pcKey(e, textSelected());
  if (key === null) return;
  e.preventDefault();
  pushKey(key);
}, true);
document.addEventListener("pointerdown", () => speaker.unlock(), true);
for (const button of document.querySelectorAll("#touch-keys button")) {
  button.addEventListener("pointerdown", (e) => e.preventDefault());  // keeps the focus where it was
  button.addEventListener("click", () => pushKey(Number(button.dataset.key)));
}
// A tap on the view area (rows 3 to 24) is Enter; a mouse's click there only selects. A tap that starts soon
// after the last one ended, near it, ends a double tap: the two are one key, not two (and the screen does not zoom
// on it, qx.css).
const DOUBLE_TAP_MS = 350, DOUBLE_TAP_PX = 40;
let tap = null, lastTap = null;
screenElement.addEventListener("pointerdown", (e) => {
  tap = e.pointerType === "touch" ? { x: e.clientX, y: e.clientY, t: e.timeStamp } : null;
});
screenElement.addEventListener("pointerup", (e) => {
  if (!tap || e.pointerType !== "touch") return;
  const moved = Math.hypot(e.clientX - tap.x, e.clientY - tap.y);
  const quick = e.timeStamp - tap.t < 600;
  const second = !!lastTap && tap.t - lastTap.t < DOUBLE_TAP_MS &&
    Math.hypot(tap.x - lastTap.x, tap.y - lastTap.y) < DOUBLE_TAP_PX;
  tap = null;
  if (moved >= 12 || !quick) return;
  lastTap = { x: e.clientX, y: e.clientY, t: e.timeStamp };
  if (second) return;
  const top = screenElement.getBoundingClientRect().top;
  const row = Math.floor(((e.clientY - top) * screen.ratio) / screen.cell.height) + 1;
  if (row >= 3 && row <= 24) pushKey(13);
});

const mute = document.getElementById("mute");
// One state: the switch "Sound" is pressed while the speaker sounds.
mute.addEventListener("click", () => {
  speaker.setMuted(!speaker.muted);
  mute.setAttribute("aria-pressed", String(!speaker.muted));
});

// ---- The object the module calls.
let stopAsked = false;
let sleeping = null;  // {timer, wake} of the pause in progress
let fetching = null;  // the AbortController of the fetch in progress
let folderUrl = "";
const channel = new MessageChannel();
let turnWaiter = null;
channel.port1.onmessage = () => {
  const wake = turnWaiter;
  turnWaiter = null;
  if (wake) wake();
};
let qxModule = null;
let keysTaken = 0;     // keys the program has taken, so the announcer tells a new question from one asked again
let toldAtKeys = -1;   // keysTaken at the last wait

const qxPage = {
  attach(cells, column, row) {
    screen.attach(() => qxModule.HEAPU8, cells, column, row);
    announcer.reset();
  },
  now: () => performance.now(),
  yieldToBrowser: () => new Promise((wake) => {
    turnWaiter = wake;
    channel.port2.postMessage(0);
  }),
  sleepUntil: (deadline) => new Promise((wake) => {
    const timer = setTimeout(() => {
      sleeping = null;
      wake();
    }, Math.max(0, deadline - performance.now()));
    sleeping = { timer, wake };
  }),
  waitForKey() {
    if (keys.length || stopAsked) return Promise.resolve();
    announcer.atWait(keysTaken !== toldAtKeys);
    toldAtKeys = keysTaken;
    return new Promise((wake) => (keyWaiter = wake));
  },
  takeKey() {
    if (!keys.length) return -1;
    ++keysTaken;
    return keys.shift();
  },
  present: () => screen.requestDraw(),
  tone: (hz) => speaker.tone(hz),
  bell: () => speaker.bell(),
  stopAsked: () => stopAsked,
  async fetchName(address, limit) {
    if (!insideFolder(address, folderUrl)) return { kind: FetchAnswer.OutOfReach, status: 0 };
    fetching = new AbortController();
    const got = await fetchLimited(address, limit, fetching.signal);
    fetching = null;
    if (got.kind === FetchAnswer.Found && got.url && !insideFolder(got.url, folderUrl)) {
      return { kind: FetchAnswer.Moved, status: got.status };
    }
    return got;
  },
  record(kind, at, value, extra, url) {
    if (hostLog.length < 100000) hostLog.push({ kind: LOGGED[kind], at, value, extra, url });
  },
  finished(code, report, explanation) {
    if (stopAsked) return;
    let words = "";
    for (const b of explanation) words += GLYPHS[b];
    runs.push({ code, report: report.trim(), explanation: words });
    say(code === 0 ? "QX has ended." : `QX stopped (exit code ${code}). ${report.trim()} ${words ? `(${words})` : ""}`);
    again.hidden = false;
  },
};

const modulePromise = createQx({ qxPage }).then((m) => (qxModule = m));

// ---- The issue: where it comes from, and how it gets into the module's files.
class Refusal extends Error {}
const ISSUE = "/issue";  // the module's folder an issue is read from or unpacked into

// The folders (ending in /) and files ([path, size]) under the issue's folder, sorted; names one character per byte.
function issueFiles(FS, path = ISSUE, prefix = "") {
  const out = [];
  for (const name of FS.readdir(path).sort()) {
    if (name === "." || name === "..") continue;
    const node = FS.lstat(`${path}/${name}`);
    if (FS.isDir(node.mode)) out.push([`${prefix}${name}/`, 0], ...issueFiles(FS, `${path}/${name}`, `${prefix}${name}/`));
    else out.push([prefix + name, node.size]);
  }
  return out;
}

function resetFiles(FS) {
  const remove = (path) => {
    for (const name of FS.readdir(path)) {
      if (name === "." || name === "..") continue;
      const child = `${path}/${name}`;
      if (FS.isDir(FS.lstat(child).mode)) {
        remove(child);
        FS.rmdir(child);
      } else {
        FS.unlink(child);
      }
    }
  };
  FS.chdir("/");
  try {
    remove(ISSUE);
  } catch {
    FS.mkdir(ISSUE);
  }
}

// The words for an archive's address that looks like a folder's without its final "/", and how to write it.
const folderWords = (source) => `${source.url} looks like a folder: a folder's address ends in "/", as in ` +
  `?issue=${source.asked}/`;

async function archiveFromSite(source) {
  const { url } = source;
  say("Reading the issue…");
  const got = await fetchLimited(url, PAGE_LIMIT);
  const folder = sentToFolder(url, got.url) || (got.kind === FetchAnswer.Missing && looksLikeFolder(url));
  if (folder) throw new Refusal(folderWords(source));
  switch (got.kind) {
    case FetchAnswer.Found: return got.bytes;
    case FetchAnswer.Missing: throw new Refusal(`There is no issue at ${url} (${got.status}).`);
    case FetchAnswer.TooLarge: throw new Refusal(`The issue at ${url} is larger than the ${PAGE_LIMIT >> 20} MiB the page takes.`);
    case FetchAnswer.Unreachable: throw new Refusal(`The issue at ${url} cannot be read: the server cannot be reached.`);
    case FetchAnswer.Moved: throw new Refusal(`The issue at ${url} cannot be read: the server sends it to another site.`);
    default: throw new Refusal(`The issue at ${url} cannot be read: the server answered ${got.status}.`);
  }
}

// Files chosen or dropped: one that is not an issue's own file is tried as an archive, by its content; else
// they are the issue's files, the folder chosen as the top.
async function unpackChosen(m, files) {
  if (files.length === 1 && !isIssueFile(files[0].path)) {
    const { file, path } = files[0];
    const larger = `${file.name} is larger than the ${PAGE_LIMIT >> 20} MiB the page takes.`;
    if (file.size > PAGE_LIMIT) throw new Refusal(larger);
    const bytes = new Uint8Array(await file.arrayBuffer());
    const got = await unpackArchive(m, bytes, file.name, PAGE_LIMIT, ISSUE);
    if (got.answer !== UnpackAnswer.NotAnArchive) return got;
    return unpackFiles(m, [{ path, bytes }], "the files chosen", PAGE_LIMIT, ISSUE);
  }
  const read = [];
  let total = 0;
  for (const { file, path } of files) {
    total += file.size;
    const more = `The files chosen hold more than the ${PAGE_LIMIT >> 20} MiB the page takes.`;
    if (total > PAGE_LIMIT) throw new Refusal(more);
    read.push({ path, bytes: new Uint8Array(await file.arrayBuffer()) });
  }
  return unpackFiles(m, read, "the files chosen", PAGE_LIMIT, ISSUE);
}

// Makes the module's current folder the issue's; gives how the program is to read it.
async function prepare(source, m) {
  resetFiles(m.FS);
  if (source.kind === "folder") {
    folderUrl = source.url;
    m.FS.chdir(ISSUE);
    return { from: IssueSource.Folder, url: source.url, note: "" };
  }
  const got = source.kind === "archive"
    ? await unpackArchive(m, await archiveFromSite(source), source.url, PAGE_LIMIT, ISSUE)
    : await unpackChosen(m, source.files);
  if (source.kind === "archive" && got.answer === UnpackAnswer.NotAnArchive && looksLikeFolder(source.url)) {
    throw new Refusal(folderWords(source));
  }
  if (got.answer !== UnpackAnswer.Unpacked) throw new Refusal(got.message);
  return { from: IssueSource.InMemory, url: "", note: got.skipped };
}

let running = null;  // the run in progress, from its preparation to its end
let current = null;  // the issue being read
let latest = 0;      // the number of the last start asked for

// Reads Source from the start; a run in progress is ended first (at its next wait).
async function start(source) {
  const mine = ++latest;
  while (running) {
    stopAsked = true;
    if (keyWaiter) {
      const wake = keyWaiter;
      keyWaiter = null;
      wake();
    }
    if (sleeping) {
      clearTimeout(sleeping.timer);
      sleeping.wake();
    }
    if (fetching) fetching.abort();
    await running;
  }
  if (mine !== latest) return;  // a later start reads its own issue
  if (current) keys.length = 0;  // keys typed at the last run's end are not this run's
  stopAsked = false;
  current = source;
  again.hidden = true;
  say("");
  running = (async () => {
    if (source.kind === "refused") {
      say(source.message);
      return;
    }
    const m = await modulePromise;
    let how;
    try {
      how = await prepare(source, m);
    } catch (e) {
      if (!(e instanceof Refusal)) throw e;
      say(e.message);
      again.hidden = false;
      return;
    }
    if (stopAsked) return;
    say(how.note);
    try {
      const ran = await m.ccall("qx_run", "number", ["number", "string"], [how.from, how.url], { async: true });
      if (!ran && !stopAsked) {
        say(`no issue found at ${how.url}: it holds no main.kvr or control.kvr, in lower or upper case`);
        again.hidden = false;
      }
    } catch (e) {
      say(`QX stopped: ${e}`);
    }
  })();
  try {
    await running;
  } finally {
    running = null;
  }
}

again.addEventListener("click", () => start(current));

// ---- Open…: an archive, or the files of an issue (a folder chosen keeps its inner paths).
const input = document.getElementById("open-files");
document.getElementById("open").addEventListener("click", () => input.click());
input.addEventListener("change", () => {
  const files = [...input.files].map((file) => ({ file, path: chosenPath(file) }));
  input.value = "";
  if (files.length) start({ kind: "files", files });
});

document.addEventListener("dragover", (e) => {
  e.preventDefault();
  document.body.classList.add("dropping");
});
document.addEventListener("dragleave", () => document.body.classList.remove("dropping"));
document.addEventListener("drop", async (e) => {
  e.preventDefault();
  document.body.classList.remove("dropping");
  const files = e.dataTransfer.items ? await droppedFiles(e.dataTransfer.items)
                                     : [...e.dataTransfer.files].map((file) => ({ file, path: file.name }));
  if (files.length) start({ kind: "files", files });
});

// Opened as a file the page cannot fetch its module or an issue: served.js says how to serve it.
if (location.protocol !== "file:") start(issueFromAddress(location.href));
