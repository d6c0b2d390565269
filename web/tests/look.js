// Opens the page once and keeps a screenshot: node web/tests/look.js [QUERY] [OUT.png]
import path from "node:path";
import { fileURLToPath } from "node:url";
import { serve } from "./server.js";
import { launch } from "./browser.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const site = path.resolve(here, "../../build-web/site");
const server = await serve(site);
const { browser, close } = await launch();
const page = await browser.newPage();
page.on("console", (m) => console.log("console:", m.text()));
page.on("pageerror", (e) => console.log("pageerror:", e.message));
await page.goto(`${server.origin}/index.html${process.argv[2] || ""}`);
await page.waitForFunction(() => document.querySelector("#screen").innerText.includes("Press any key"), { timeout: 5000 }).catch(() => console.log("no prompt"));
await page.evaluate(() => document.fonts.ready);
await new Promise((r) => setTimeout(r, 300));
await page.screenshot({ path: process.argv[3] || "/tmp/qx.png" });
console.log(await page.evaluate(() => [...document.querySelectorAll("#screen .row")].slice(0, 5).map((r) => r.textContent).join("\n")));
console.log(server.requests.map((r) => r.path).join(" "));
await close();
await server.close();
