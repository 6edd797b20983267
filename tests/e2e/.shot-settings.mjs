import { startStack } from "./harness.mjs";
const stack = await startStack(["--synthetic", "race", "--speed", "4"]);
const { page, site, browser } = stack;
const fakeHost = () => {
  let downloadResolve;
  const listeners = {};
  window.__VANTOR_HOST__ = {
    invoke: async (cmd) => {
      if (cmd === "mv_status") return { kind: "started", path: "/opt/MultiViewer/multiviewer" };
      if (cmd === "mv_launch") return { kind: "already-running" };
      if (cmd === "radio_status") return { running: true, active_model: "tiny.en", installed_models: [{ label: "tiny.en", path: "/x", size_bytes: 77000000, installed: true }, { label: "base.en", path: null, size_bytes: null, installed: false }, { label: "small.en", path: null, size_bytes: null, installed: false }] };
      if (cmd === "radio_download_model") {
        setTimeout(() => (listeners["radio:model-progress"] || []).forEach((h) => h({ label: "tiny.en", downloaded_bytes: 31_400_000, total_bytes: 77_700_000 })), 100);
        return new Promise((r) => (downloadResolve = r));
      }
      throw "unknown";
    },
    host: async (op) => { if (op === "credential_get") return null; return null; },
    listen: (ev, h) => { (listeners[ev] ||= []).push(h); return () => {}; },
  };
};
for (const [w, h] of [[1920, 1080], [1280, 720]]) {
  for (const mode of ["browser", "host"]) {
    const ctx = await browser.newContext({ viewport: { width: w, height: h } });
    const p = await ctx.newPage();
    if (mode === "host") await p.addInitScript(fakeHost);
    await p.goto(`${site.url}/settings`);
    await p.waitForSelector(".settings-form");
    if (mode === "host") {
      await p.evaluate(() => localStorage.setItem("x", "1"));
      await p.getByRole("button", { name: "Download Tiny English" }).click();
      await p.waitForTimeout(400);
      await p.getByLabel("Key kind").selectOption("byo");
      await p.getByLabel("Anthropic API key").fill("abc123");
      await p.getByLabel("Enable voice input").check();
    }
    await p.waitForTimeout(800);
    await p.evaluate(() => document.activeElement?.blur());
    const total = await p.evaluate(() => document.querySelector(".app-content").scrollHeight);
    for (let y = 0, i = 0; y < total; y += h - 100, i++) {
      await p.evaluate((top) => document.querySelector(".app-content").scrollTo(0, top), y);
      await p.waitForTimeout(100);
      await p.screenshot({ path: `/tmp/shots-settings/${mode}-${w}-${i}.png` });
    }
    await ctx.close();
  }
}
await stack.close();
