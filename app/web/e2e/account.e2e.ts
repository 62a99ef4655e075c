// Signing the desktop in against a local stand-in of the web service (PAGELIN_SITE_API), with the token kept
// in a real keyring: "Sign in", the code approved on the site, the linked toast; a theme change and reading
// progress reaching the account; the token in the keyring and nowhere in the page's storage; signing out
// stopping both loops.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { FakeService, type ServiceUser } from "../test/fakes/service";
import { png } from "./fixtures";
import {
  keyringMissing,
  pageStorage,
  shot,
  siteBarrier,
  startHarness,
  startKeyring,
  type Harness,
  type Keyring,
} from "./harness";

const USER: ServiceUser = { id: "u42", email: "aiko@example.org", name: "Aiko" };
const TITLE = "Harbor Lights";

/** The shell's opener, answered by the test: the approval page's address lands in window.__opened. */
const OPENER = `(() => {
  const channel = window.webkit.messageHandlers.pagelin;
  const real = channel.postMessage.bind(channel);
  window.__opened = [];
  channel.postMessage = (text) => {
    const msg = JSON.parse(String(text).slice(String(text).indexOf("\\n") + 1));
    if (msg.cmd === "plugin:opener|open_url") {
      window.__opened.push(msg.args.url);
      return Promise.resolve(JSON.stringify({ ok: true, value: null }));
    }
    return real(text);
  };
})();`;

const skip = keyringMissing();
let service: FakeService;
let keyring: Keyring;
let h: Harness;
let lib: string;
beforeAll(async () => {
  if (skip) return;
  service = await FakeService.start();
  keyring = await startKeyring();
  h = await startHarness({ env: { PAGELIN_SITE_API: service.url, ...keyring.env } });
  lib = mkdtempSync(join(tmpdir(), "pagelin-account-"));
  for (let c = 1; c <= 2; c++) {
    const dir = join(lib, TITLE, `Chapter ${c}`);
    mkdirSync(dir, { recursive: true });
    for (let p = 1; p <= 3; p++) writeFileSync(join(dir, `00${p}.png`), png(300, 420, [40 * p, 90, 140]));
  }
});
afterAll(async () => {
  await h?.close();
  keyring?.close();
  await service?.close();
  if (lib) rmSync(lib, { recursive: true, force: true });
});

describe.skipIf(skip)("the account", () => {
  it("links the desktop, syncs settings and progress, keeps the token in the keyring, and stops at sign-out", async () => {
    const { page, context, errors } = await h.newPage({ channelScript: OPENER });
    // The page's clock runs as usual, and the test moves it on where the loops' timings matter.
    await page.clock.install();
    await page.goto(h.base);
    await page.evaluate((root) => localStorage.setItem("pagelin.roots", JSON.stringify([root])), lib);
    await page.reload();
    await page.getByRole("navigation", { name: "Sections" }).waitFor();

    await page.getByRole("button", { name: "Sign in" }).click();
    const dialog = page.getByRole("dialog", { name: "Link this desktop app." });
    await dialog.waitFor();
    await expect.poll(() => service.lastCode()).not.toBeNull();
    const code = service.lastCode()!;
    await expect.poll(() => dialog.getByRole("button", { name: "Desktop link code" }).textContent()).toBe(code);
    await expect.poll(() => dialog.getByRole("status").textContent()).toBe("Waiting for approval in browser…");
    // The status is set before the opener is asked: wait for the address too.
    await expect
      .poll(() => page.evaluate(() => (window as unknown as { __opened: string[] }).__opened))
      .toEqual([`https://www.pagelin.invalid/desktop-login.html?code=${encodeURIComponent(code)}`]);
    await shot(page, "account-link");

    // The approval page's request, made by the user signed in on the site.
    const session = service.signIn(USER);
    const approved = await fetch(`${service.url}/api/desktop/approve`, {
      method: "POST",
      headers: { Authorization: `Bearer ${session}`, "Content-Type": "application/json" },
      body: JSON.stringify({ code }),
    });
    expect(approved.status).toBe(200);
    await page
      .getByText("Account linked — your reading progress and follows now sync across your devices. 🎉")
      .waitFor({ timeout: 30_000 });
    await dialog.waitFor({ state: "detached" });
    await shot(page, "account-linked");

    // The token is in the keyring, and in none of the page's storage.
    await expect.poll(() => keyring.lookup("account.token")).toMatch(/^tok-/);
    const token = keyring.lookup("account.token")!;
    expect(await pageStorage(page)).not.toContain(token);
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem("pagelin.desktop.auth")))!)).toEqual({
      user: USER,
    });

    // The rail shows the account; its menu opens Settings at the account section.
    const account = page.getByRole("button", { name: "Aiko" });
    expect(await account.getAttribute("title")).toBe("Account");
    await account.click();
    await page.getByRole("menu", { name: "Account" }).waitFor();
    await shot(page, "account-menu");
    await page.getByRole("menuitem", { name: "Account settings" }).click();
    const section = page.locator("#settings-account");
    await section.getByText("aiko@example.org").waitFor();
    await shot(page, "account-settings");

    // A theme change reaches the account's settings within 8 s of the page's time: noticed by the poll, sent
    // 3 s later.
    await page.getByRole("button", { name: "Appearance", exact: true }).click();
    await page.getByRole("radio", { name: /Pink/ }).click();
    await page.clock.runFor(8000);
    await expect.poll(() => service.account(USER.id).settings["pagelin.theme"]).toBe("pink");

    // Reading reaches the account's progress under the title's key.
    await page.keyboard.press("1");
    await page.getByRole("button", { name: TITLE, exact: true }).first().click({ timeout: 20_000 });
    await page.getByRole("button", { name: "Read", exact: true }).click();
    await page.locator("img.pln-page-img").first().waitFor();
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowRight");
    await page.clock.runFor(4000);
    await expect.poll(() => service.account(USER.id).progress["t:harbor-lights"]?.pageIndex).toBe(2);
    expect(service.requests("PUT /api/progress").every((r) => r.headers.authorization === `Bearer ${token}`)).toBe(
      true,
    );

    // Signing out ends both loops: nothing more reaches the service.
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Aiko" }).click();
    await page.getByRole("menuitem", { name: "Sign out" }).click();
    await page.getByRole("button", { name: "Sign in" }).waitFor();
    await expect.poll(() => keyring.lookup("account.token")).toBeNull();
    const quiet = service.log.length;
    await page.evaluate(() => {
      localStorage.setItem("pagelin.theme", "latte");
      window.dispatchEvent(new Event("pagelin:progress-changed"));
      window.dispatchEvent(new Event("beforeunload"));
    });
    // Longer than a settings poll and push and a progress push together; then a request of the test's own,
    // sent after anything those timers would have sent.
    await page.clock.runFor(20_000);
    await siteBarrier(page, () => service.requests("GET /api/ping").length);
    expect(service.log.slice(quiet).every((r) => r.path === "/api/ping")).toBe(true);
    expect(errors).toEqual([]);
    await context.close();
  });
});
