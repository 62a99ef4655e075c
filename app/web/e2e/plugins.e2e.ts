// The Plugins view's Suwayomi card against the real back end: the managed server installed from a stand-in
// release feed (its "java" starts the stand-in Suwayomi), ready with its two sources, then stopped; and a
// password saved in the card reaches neither local storage nor IndexedDB.
// The managed server answers on 127.0.0.1:4567, so this runs only where loopback is the one interface (inside
// `unshare -n` with lo up); elsewhere it is skipped rather than taking a port other programs may use.
import { execFile, execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { networkInterfaces, tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { CLI, shot, startHarness, type Harness } from "./harness";
import { SOURCE_FAKES, startSourceFake, type Fake } from "./sourceFakes";

const onlyLoopback = Object.values(networkInterfaces()).every((list) => (list ?? []).every((a) => a.internal));

const answers = () =>
  fetch("http://127.0.0.1:4567/api/v1/settings/about").then(
    (r) => r.ok,
    () => false,
  );

let h: Harness;
let feed: Fake;
let work = "";
beforeAll(async () => {
  if (!onlyLoopback) return;
  work = mkdtempSync(join(tmpdir(), "pagelin-plugins-e2e-"));
  const release = join(work, "release.tar.gz");
  await promisify(execFile)("python3", [join(SOURCE_FAKES, "make_release.py"), release, "--pad", "6"]);
  feed = await startSourceFake("fake_releases.py", [release]);
  // Slow enough for the card to show how far the download is; the release the stand-in server calls itself.
  await fetch(`${feed.url}/_control`, { method: "POST", body: JSON.stringify({ rate: 2_000_000, tag: "v2.0" }) });
  h = await startHarness({ env: { PAGELIN_SUWAYOMI_RELEASES_API: feed.url } });
});
afterAll(async () => {
  if (h) {
    // Whatever the test left running goes with it.
    execFileSync(CLI, ["invoke", "suwayomi_managed_stop", "{}"], {
      env: { ...process.env, XDG_DATA_HOME: join(h.home, "data"), XDG_CACHE_HOME: join(h.home, "cache") },
    });
    await h.close();
  }
  feed?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

describe.skipIf(!onlyLoopback)("Plugins › Suwayomi (needs a network namespace with loopback only: unshare -n)", () => {
  it("stops an install with Cancel in Manage, and leaves it to install again", async () => {
    // So slow the install is still downloading when Cancel is pressed.
    await fetch(`${feed.url}/_control`, { method: "POST", body: JSON.stringify({ rate: 100_000 }) });
    const { page, errors } = await h.newPage();
    await page.goto(h.base);
    await page.locator('nav[aria-label="Sections"] [data-section="plugins"]').click();
    const card = page.locator('[data-plugin="suwayomi"]');
    await card.getByRole("button", { name: "Install", exact: true }).click({ timeout: 30_000 });
    await page
      .getByRole("dialog", { name: "Install Suwayomi?" })
      .getByRole("button", { name: "Download & install" })
      .click();
    await card.getByText(/^Downloading Suwayomi… \d+%$/).waitFor({ timeout: 60_000 });
    await card.getByRole("button", { name: "Manage" }).click();
    const manage = page.getByRole("dialog", { name: "Manage Suwayomi" });
    await manage.getByRole("button", { name: "Cancel" }).waitFor();
    await shot(page, "plugins-install-cancel");
    await manage.getByRole("button", { name: "Cancel" }).click();
    await manage
      .getByText("The Suwayomi install was stopped.")
      .waitFor({ timeout: 60_000 })
      .catch(async (e) => {
        await shot(page, "plugins-cancel-failed");
        throw e;
      });
    expect(await manage.getByRole("button", { name: "Cancel" }).count()).toBe(0);
    await shot(page, "plugins-install-stopped");
    await fetch(`${feed.url}/_control`, { method: "POST", body: JSON.stringify({ rate: 2_000_000 }) });
    expect(errors).toEqual([]);
  });

  it("installs the managed server, lists its sources and stops it", async () => {
    const { page, context, errors } = await h.newPage();
    await page.goto(h.base);
    await page.locator('nav[aria-label="Sections"] [data-section="plugins"]').click();
    const card = page.locator('[data-plugin="suwayomi"]');
    await card.getByText("Not installed — a one-time ~330 MB download.").waitFor({ timeout: 30_000 });
    await shot(page, "plugins-absent");
    await card.getByRole("button", { name: "Install", exact: true }).click();
    const question = page.getByRole("dialog", { name: "Install Suwayomi?" });
    await question.waitFor();
    await shot(page, "plugins-question");
    await question.getByRole("button", { name: "Download & install" }).click();
    await card.getByText(/^Downloading Suwayomi… \d+%$/).waitFor({ timeout: 60_000 });
    await shot(page, "plugins-downloading");
    await card
      .getByText("Ready — 2 sources available.")
      .waitFor({ timeout: 120_000 })
      .catch(async (e) => {
        await shot(page, "plugins-failed");
        throw e;
      });
    await shot(page, "plugins-ready");

    await card.getByRole("button", { name: "Manage" }).click();
    const manage = page.getByRole("dialog", { name: "Manage Suwayomi" });
    const list = manage.getByRole("region", { name: "Your sources" });
    await list.getByText("Alpha").waitFor();
    await list.getByText("Weeb Central").waitFor();
    await shot(page, "plugins-manage");

    // The password goes to the keyring (or this run's memory), never to the page's storage.
    await manage.getByText("Connection details").click();
    const password = manage.getByLabel("Password (optional)");
    await password.fill("hunter2-secret");
    await password.blur();
    // Looked at once the saving has ended: the back end holds the password.
    await expect
      .poll(() => page.evaluate(() => window.__PAGELIN_INTERNALS__!.invoke("secret_get", { key: "suwayomi.password" })))
      .toBe("hunter2-secret");
    expect(await page.evaluate(() => JSON.stringify({ ...localStorage }).includes("hunter2"))).toBe(false);
    const inIndexedDb = await page.evaluate(
      () =>
        new Promise<boolean>((res) => {
          const open = indexedDB.open("pagelin", 1);
          open.onupgradeneeded = () => open.result.createObjectStore("kv");
          open.onsuccess = () => {
            const all = open.result.transaction("kv", "readonly").objectStore("kv").getAll();
            all.onsuccess = () => res(JSON.stringify(all.result).includes("hunter2"));
            all.onerror = () => res(false);
          };
          open.onerror = () => res(false);
        }),
    );
    expect(inIndexedDb).toBe(false);
    await password.fill("");
    await password.blur();

    await manage.getByRole("button", { name: "Stop server" }).click();
    await manage.getByText("Server stopped.").waitFor({ timeout: 60_000 });
    expect(await answers()).toBe(false);
    await shot(page, "plugins-stopped");
    expect(errors).toEqual([]);
    await context.close();
  });
});
