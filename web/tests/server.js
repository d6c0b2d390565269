// A tiny static server for the browser tests and benchmarks: serves a folder
// on 127.0.0.1 only, on a port of its own, keeps a log of every request (and
// the bytes of its answer), and
// can answer chosen paths with a status of the test's, late (or once the test
// lets them go), or from memory.
// It closes when told, and by itself after a while in any case.
import fs from "node:fs";
import http from "node:http";
import path from "node:path";

const TYPES = { ".html": "text/html; charset=utf-8", ".svg": "image/svg+xml", ".js": "text/javascript", ".css": "text/css",
  ".wasm": "application/wasm", ".woff2": "font/woff2", ".txt": "text/plain; charset=utf-8" };

// The bytes of a URL path, each %XX taken as one byte.
function pathBytes(text) {
  const out = [];
  for (let i = 0; i < text.length; ++i) {
    if (text[i] === "%" && /^[0-9A-Fa-f]{2}$/.test(text.slice(i + 1, i + 3))) {
      out.push(parseInt(text.slice(i + 1, i + 3), 16));
      i += 2;
    } else {
      out.push(...Buffer.from(text[i]));
    }
  }
  return Buffer.from(out);
}

// Mounts: URL path prefix (ending in /) -> folder; the longest prefix that fits serves.
export function serve(mounts, { lifetimeMs = 10 * 60 * 1000 } = {}) {
  if (typeof mounts === "string") mounts = { "/": mounts };
  const prefixes = Object.keys(mounts).sort((a, b) => b.length - a.length);
  const requests = [];
  // URL path -> { status, body, type, headers, delayMs, hold (a promise: the answer waits for it) }
  const routes = new Map();
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    const entry = { path: url.pathname, search: url.search, headers: req.headers, at: Date.now(), sent: 0 };
    requests.push(entry);
    // The bytes of the answer, headers included: what its connection carried since the last answer on it.
    res.on("finish", () => {
      entry.sent = req.socket.bytesWritten - (req.socket.qxCounted || 0);
      req.socket.qxCounted = req.socket.bytesWritten;
    });
    const route = routes.get(url.pathname);
    const answer = (status, body, type, headers = {}) => {
      res.writeHead(status, { "Content-Type": type || "application/octet-stream", "Cache-Control": "no-store", ...headers });
      res.end(body);
    };
    const reply = () => {
      if (route && route.status !== undefined) return answer(route.status, route.body || "", route.type, route.headers);
      const prefix = prefixes.find((p) => url.pathname.startsWith(p));
      if (!prefix) return answer(404, "");
      const root = path.resolve(mounts[prefix]);
      const bytes = pathBytes(url.pathname.slice(prefix.length));
      // The URL parser has already taken out dot segments; a %2E%2E or a NUL is refused all the same.
      if (bytes.includes(0) || bytes.toString("latin1").split("/").includes("..")) return answer(404, "");
      const file = Buffer.concat([Buffer.from(root + "/"), bytes]);
      fs.stat(file, (err, st) => {
        if (err || !st.isFile()) return answer(404, "");
        fs.readFile(file, (e, data) => (e ? answer(500, "") : answer(200, data, TYPES[path.extname(url.pathname)])));
      });
    };
    if (route && route.hold) route.hold.then(reply);
    else if (route && route.delayMs) setTimeout(reply, route.delayMs);
    else reply();
  });
  const ready = new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const timer = setTimeout(() => server.close(), lifetimeMs);
  timer.unref();
  return ready.then(() => ({
    origin: `http://127.0.0.1:${server.address().port}`,
    requests,
    routes,
    close: () => {
      clearTimeout(timer);
      server.closeAllConnections?.();
      return new Promise((resolve) => server.close(resolve));
    },
  }));
}
