// App updates in the browser: the real back end's answer when this build has no update address, and the
// dialog's stages drawn with a scripted updater in the page (screenshots in build-test/e2e-shots).

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { shot, startHarness, type Harness } from "./harness";

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

/** Answers the two updater commands on the page's channel, before the bridge takes it; `window.__updater`
 *  then sends progress and settles the install. */
const SCRIPTED_UPDATER = `(() => {
  const channel = window.webkit.messageHandlers.pagelin;
  const real = channel.postMessage.bind(channel);
  const progress = new Set();
  const update = { rid: 1, version: "0.12.0", currentVersion: "0.11.0",
    body: "- Reader: pages turn faster in long chapters\\n- Library: rescans skip folders that did not change\\n- Fixed a crash when a share went away" };
  const answer = (value) => JSON.stringify({ ok: true, value });
  window.__updater = {
    emit: (p) => window.__PAGELIN_INTERNALS__.__deliver([...progress], { event: "updater:progress", payload: { rid: 1, ...p } }),
  };
  channel.postMessage = (text) => {
    const msg = JSON.parse(String(text).slice(String(text).indexOf("\\n") + 1));
    if (msg.cmd === "plugin:updater|check") return Promise.resolve(answer(update));
    if (msg.cmd === "plugin:updater|download_and_install")
      return new Promise((res) => Object.assign(window.__updater, {
        done: (v) => res(answer(v)),
        failed: (e) => res(JSON.stringify({ ok: false, value: e })),
      }));
    if (msg.cmd === "plugin:event|listen" && msg.args.event === "updater:progress") {
      progress.add(msg.args.handler);
      return Promise.resolve(answer(msg.args.handler));
    }
    return real(text);
  };
})();`;

describe("app updates", () => {
  it("this build has no update address: Settings says so and nothing can be installed", async () => {
    const { page, context, errors } = await h.newPage();
    await page.goto(h.base);
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Sharing & system" }).click();
    await page.getByRole("button", { name: "Check for updates" }).click();
    await expect
      .poll(() => page.getByRole("status").textContent())
      .toBe("Could not check for updates: This build of Pagelin has no update address.");
    await page.locator("#settings-updates").scrollIntoViewIfNeeded();
    await shot(page, "update-settings");
    const install = await page.evaluate(() =>
      window.__PAGELIN_INTERNALS__!.invoke("plugin:updater|download_and_install", { rid: 1 }).catch((e: unknown) => e),
    );
    expect(install).toBe("No update is ready to install.");
    expect(await page.getByRole("dialog").count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it("draws every stage of the dialog and the banner entry", async () => {
    const { page, context, errors } = await h.newPage({ channelScript: SCRIPTED_UPDATER });
    await page.goto(h.base);
    const dialog = page.getByRole("dialog");
    await expect.poll(() => dialog.getByRole("heading").textContent()).toBe("Pagelin 0.12.0 is here");
    await shot(page, "update-offer");

    await page.getByRole("button", { name: "Update now" }).click();
    await page.evaluate(() => {
      const u = (window as unknown as { __updater: { emit: (p: unknown) => void } }).__updater;
      u.emit({ event: "Started", data: { contentLength: null } });
      u.emit({ event: "Progress", data: { chunkLength: 3_500_000 } });
    });
    await expect.poll(() => dialog.locator(".pln-update-progress-line").textContent()).toBe("3.3 MB");
    await page.keyboard.press("Escape");
    expect(await dialog.count()).toBe(1);
    await shot(page, "update-downloading-no-length");

    await page.evaluate(() => {
      const u = (window as unknown as { __updater: { emit: (p: unknown) => void; failed: (e: unknown) => void } })
        .__updater;
      u.failed("The update's signature does not match — it was not installed.");
    });
    await expect
      .poll(() => dialog.getByRole("alert").textContent())
      .toBe("The update's signature does not match — it was not installed.");
    await shot(page, "update-error");

    await page.getByRole("button", { name: "Try again" }).click();
    await page.evaluate(() => {
      const u = (window as unknown as { __updater: { emit: (p: unknown) => void } }).__updater;
      u.emit({ event: "Started", data: { contentLength: 48_000_000 } });
      u.emit({ event: "Progress", data: { chunkLength: 30_000_000 } });
    });
    await expect.poll(() => dialog.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("63");
    await shot(page, "update-downloading");

    await page.evaluate(() => {
      const u = (window as unknown as { __updater: { emit: (p: unknown) => void; done: (v: unknown) => void } })
        .__updater;
      u.emit({ event: "Finished" });
      u.done(null);
    });
    await expect.poll(() => dialog.getByRole("heading").textContent()).toBe("Pagelin 0.12.0 is installed");
    await shot(page, "update-ready");

    await page.getByRole("button", { name: "Restart later" }).click();
    expect(await dialog.count()).toBe(0);
    await expect
      .poll(() => page.getByText("Pagelin 0.12.0 is installed — it opens the next time you launch Pagelin.").count())
      .toBe(1);
    expect(await page.getByRole("region", { name: "Announcements" }).count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it("'Later' leaves the banner entry, which opens the dialog again", async () => {
    const { page, context } = await h.newPage({ channelScript: SCRIPTED_UPDATER });
    await page.goto(h.base);
    await page.getByRole("button", { name: "Later" }).click();
    const strip = page.getByRole("region", { name: "Announcements" });
    await expect.poll(() => strip.textContent()).toContain("Update ready — Pagelin 0.12.0");
    await shot(page, "update-banner");
    await strip.getByRole("button", { name: "Install" }).click();
    await expect.poll(() => page.getByRole("dialog").count()).toBe(1);
    await page.getByRole("button", { name: "Later" }).click();
    await strip.getByRole("button", { name: "Dismiss" }).click();
    expect(await strip.count()).toBe(0);
    expect(await page.evaluate(() => sessionStorage.getItem("pagelin.banner.update.snooze"))).not.toBeNull();
    await context.close();
  });
});
