// Settings › OPDS against the real back end: sharing turned on with a password, the addresses and QR code
// shown, and a device that fetched the catalogue listed under "Connected devices".
// The server binds every interface, so this runs only where loopback is the one interface (inside
// `unshare -n` with lo up); elsewhere it is skipped rather than opening a port to the network.
import { execFile } from "node:child_process";
import { mkdirSync } from "node:fs";
import { networkInterfaces } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { KEYRING_NOTICE } from "../src/account/keyringNotice";
import { freePort, shot, startHarness, type Harness } from "./harness";

const onlyLoopback = Object.values(networkInterfaces()).every((list) => (list ?? []).every((a) => a.internal));

let h: Harness;
beforeAll(async () => {
  if (onlyLoopback) h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

describe.skipIf(!onlyLoopback)("Settings › OPDS (needs a network namespace with loopback only: unshare -n)", () => {
  it("shares with a password and lists a device that fetched the catalogue", async () => {
    const port = await freePort();
    const library = join(h.home, "library");
    mkdirSync(library, { recursive: true });
    const { page, context, errors } = await h.newPage();
    await context.addInitScript(
      ([lib, p]) => {
        if (localStorage.getItem("pagelin.roots") !== null) return;
        localStorage.setItem("pagelin.roots", JSON.stringify([lib]));
        localStorage.setItem("pagelin.opds.port", p);
        localStorage.setItem("pagelin.opds.user", "reader");
      },
      [library, String(port)],
    );
    await page.goto(h.base);
    await page.locator('[data-section="settings"]').click();
    await page.getByRole("button", { name: "Sharing & system" }).click();
    const section = page.locator("#settings-sharing");
    await section.getByRole("heading", { name: "OPDS" }).waitFor();
    await section.getByRole("switch", { name: "Enable sharing" }).click();
    await expect.poll(() => section.getByRole("status").textContent()).toBe("Set a password to share on your network.");

    const password = section.getByLabel("Password");
    await password.fill("s3cret");
    await password.blur();
    // Before the first secret reaches the keyring the window says why the system may ask for a password.
    await page.getByText(KEYRING_NOTICE).waitFor();
    await shot(page, "sharing-keyring-notice");
    await section.getByRole("switch", { name: "Enable sharing" }).click();
    // Without a keyring in this session the password lasts for this run, which the message adds.
    await expect.poll(() => section.getByRole("status").textContent()).toMatch(`Sharing on — port ${port}.`);
    expect(await section.locator(".pln-sharing-url code").allTextContents()).toContain(`http://127.0.0.1:${port}/opds`);
    const svg = section.locator(".pln-sharing-qr-box svg");
    await svg.waitFor();
    expect(await svg.getAttribute("width")).toBe("100%");

    const { stdout } = await promisify(execFile)("curl", [
      "-s",
      "-o",
      "/dev/null",
      "-w",
      "%{http_code}",
      "-u",
      "reader:s3cret",
      "-H",
      "X-Pagelin-Device: Tab",
      `http://127.0.0.1:${port}/opds`,
    ]);
    expect(stdout).toBe("200");
    const row = section.locator(".pln-sharing-device");
    await expect.poll(() => row.first().textContent()).toBe("Tab · RemoteBrowsing the library · just now");
    expect(await section.getByRole("heading", { name: "Connected devices · 1" }).count()).toBe(1);
    await section.scrollIntoViewIfNeeded();
    await shot(page, "sharing-on");
    await shot(section, "sharing-section");

    // A build given no product site has no relay to reach, so it offers no remote access.
    expect(await section.getByRole("switch", { name: /^Remote access/ }).count()).toBe(0);

    await section.getByRole("switch", { name: "Enable sharing" }).click();
    await expect.poll(() => section.getByRole("status").textContent()).toBe("Sharing off.");
    expect(errors).toEqual([]);
    await context.close();
  });
});
