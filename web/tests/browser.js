// Debian's Chromium, headless, driven with puppeteer-core: a fresh profile
// each time (its folder given, for a caller that must remove it whatever
// happens), background networking off, the sandbox off only for root.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";

export const CHROMIUM = process.env.QX_CHROMIUM || "/usr/bin/chromium";

export async function launch({ width = 800, height = 500 } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "qx-chromium-"));
  const args = ["--headless", "--no-first-run", "--disable-background-networking", "--disable-component-update",
    "--disable-sync", "--disable-gpu", `--user-data-dir=${profile}`, "--no-default-browser-check",
    "--autoplay-policy=user-gesture-required", `--window-size=${width},${height}`];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  // Chromium's own temporary files go into the profile's folder, and with it.
  const browser = await puppeteer.launch({ executablePath: CHROMIUM, args, headless: true,
    env: { ...process.env, TMPDIR: profile }, defaultViewport: { width, height, deviceScaleFactor: 1 },
    ignoreDefaultArgs: ["--enable-automation"] });
  const close = async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close, profile };
}
