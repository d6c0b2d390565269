// Which issue the page shows: index.html?issue=URL names an issue folder
// (ending in /) or an archive on the page's own site (any other address;
// its format is told by its content, whatever its name). Sites are compared as the
// browser parses them (scheme, host and port), never by the text of the
// address. Without ?issue= the page shows the sample issue beside it.
import { FetchAnswer } from "./enums.js";

export function issueFromAddress(pageAddress) {
  const page = new URL(pageAddress);
  const asked = page.searchParams.get("issue");
  if (asked === null || asked === "") return { kind: "folder", url: new URL("sample/", page).href, sample: true };
  let url;
  try {
    url = new URL(asked, page);
  } catch {
    return { kind: "refused", message: `"${asked}" is not an address the page can read.` };
  }
  if (url.origin !== page.origin || !(url.protocol === "http:" || url.protocol === "https:")) {
    return {
      kind: "refused",
      message: `The issue "${asked}" is on another site (${url.origin}); this page reads issues from its own site only (${page.origin}).`,
    };
  }
  url.hash = "";
  if (!url.pathname.endsWith("/")) return { kind: "archive", url: url.href, asked };
  url.search = "";
  return { kind: "folder", url: url.href };
}

// Whether an archive's address looks like a folder's written without its final "/": its last part has
// no dot, so no archive's extension. (An archive named so is still read: this only words a failure.)
export function looksLikeFolder(address) {
  const path = new URL(address).pathname;
  const last = path.slice(path.lastIndexOf("/") + 1);
  return last !== "" && !last.includes(".");
}

// Whether the server sent Address on to the same address with a final "/", as servers do for a folder.
export function sentToFolder(address, servedAt) {
  if (!servedAt) return false;
  const a = new URL(address), s = new URL(servedAt);
  return s.origin === a.origin && s.pathname === `${a.pathname}/`;
}

// True when Address lies inside the folder Folder (both absolute, Folder ending in /).
export function insideFolder(address, folder) {
  const a = new URL(address), f = new URL(folder);
  return a.origin === f.origin && a.pathname.startsWith(f.pathname) && a.search === "";
}

export const PAGE_LIMIT = 64 * 1024 * 1024;

// GETs Address without credentials and reads its body up to Limit bytes, counted as they arrive; kind is
// the module's FetchAnswer (url: where the answer came from, after redirects).
// {kind: Found, status, bytes, url} | {kind: Missing|Refused|Failed, status, url} |
// {kind: Unreachable} | {kind: Moved} (redirected to another site) | {kind: TooLarge}
export async function fetchLimited(address, limit, signal) {
  const asked = { credentials: "omit", mode: "same-origin", cache: "no-cache", signal };
  let response;
  try {
    response = await fetch(address, { ...asked, redirect: "follow" });
  } catch {
    // A same-origin request that the server redirects to another site fails as
    // a network error does. Asked once more without following, a redirect
    // shows as one, and is told from a server that cannot be reached. Either
    // way the answer ends the run, so this is its last request.
    if (signal?.aborted) return { kind: FetchAnswer.Unreachable, status: 0 };
    try {
      const again = await fetch(address, { ...asked, redirect: "manual" });
      if (again.type === "opaqueredirect") return { kind: FetchAnswer.Moved, status: 0 };
    } catch {
      // no answer at all
    }
    return { kind: FetchAnswer.Unreachable, status: 0 };
  }
  const status = response.status;
  const url = response.url;
  if (status === 404 || status === 410) return { kind: FetchAnswer.Missing, status, url };
  if (status === 401 || status === 403) return { kind: FetchAnswer.Refused, status, url };
  if (status !== 200) return { kind: FetchAnswer.Failed, status, url };
  const reader = response.body.getReader();
  const chunks = [];
  let size = 0;
  for (;;) {
    let part;
    try {
      part = await reader.read();
    } catch {
      return { kind: FetchAnswer.Unreachable, status };
    }
    if (part.done) break;
    size += part.value.length;
    if (size > limit) {
      reader.cancel().catch(() => {});
      return { kind: FetchAnswer.TooLarge, status };
    }
    chunks.push(part.value);
  }
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const c of chunks) {
    bytes.set(c, at);
    at += c.length;
  }
  return { kind: FetchAnswer.Found, status, bytes, url };
}
