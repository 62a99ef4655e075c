// The rail, the title bar's meter and Settings' Local data in Chromium against the real back end.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { shot, startHarness, type Harness } from "./harness";

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

/** Library and Settings in rail order: every layout keeps them, whichever tool views the build offers. */
const railOrder = (page: Page) =>
  page.$$eval('nav[aria-label="Sections"] [data-section]', (els) =>
    els.map((e) => e.getAttribute("data-section")).filter((id) => id === "library" || id === "settings"),
  );

function kvLibrary(page: Page): Promise<unknown> {
  return page.evaluate(
    () =>
      new Promise((res) => {
        const open = indexedDB.open("pagelin", 1);
        open.onupgradeneeded = () => open.result.createObjectStore("kv");
        open.onsuccess = () => {
          const get = open.result.transaction("kv", "readonly").objectStore("kv").get("library");
          get.onsuccess = () => res(get.result ?? null);
          get.onerror = () => res(null);
        };
      }),
  );
}

/** A controller the page reads through the Gamepad interface, its buttons set by the test. */
const FAKE_PAD = `(() => {
  const pad = { id: "Xbox Wireless Controller (STANDARD GAMEPAD)", index: 0, connected: true, mapping: "standard",
    timestamp: 0, axes: [0, 0, 0, 0], buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
  window.__pad = pad;
  navigator.getGamepads = () => [pad];
})();`;

interface FakePadWindow {
  __pad: { buttons: { pressed: boolean; value: number }[] };
}

const frames = (page: Page) =>
  page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

/** Presses and lets go of one button, once the page has seen it held and then free. */
async function tap(page: Page, button: number, until: () => Promise<unknown>, want: unknown) {
  await page.evaluate((b) => {
    (window as unknown as FakePadWindow).__pad.buttons[b] = { pressed: true, value: 1 };
  }, button);
  await expect.poll(until).toBe(want);
  await page.evaluate((b) => {
    (window as unknown as FakePadWindow).__pad.buttons[b] = { pressed: false, value: 0 };
  }, button);
  await frames(page);
}

describe("the rail", () => {
  it("LB and RB walk the rail as the user laid it out, wrapping around, and never open Profile", async () => {
    const { page, context, errors } = await h.newPage({ channelScript: FAKE_PAD });
    await page.goto(h.base);
    await page.evaluate(() => {
      localStorage.setItem(
        "pagelin.rail.layout",
        JSON.stringify({
          top: ["library", "collections", "discover", { id: "d1", name: "Tools", items: ["optimize"] }],
          bottom: ["settings"],
          hidden: ["social", "organize", "duplicates", "pages", "flows", "plugins", "downloads", "share", "requests"],
        }),
      );
      localStorage.setItem("pagelin.rail.drawers", JSON.stringify(["d1"]));
    });
    await page.reload();
    await page.waitForSelector('nav[aria-label="Sections"] [data-section]');
    const active = () =>
      page.$eval('nav[aria-label="Sections"]', (nav) =>
        nav.querySelector('[aria-current="page"]')?.getAttribute("data-section"),
      );
    await expect.poll(active).toBe("library");
    await page.evaluate(() =>
      window.dispatchEvent(
        Object.assign(new Event("gamepadconnected"), { gamepad: (window as unknown as FakePadWindow).__pad }),
      ),
    );
    await frames(page);
    const LB = 4,
      RB = 5;
    await tap(page, LB, active, "settings"); // from the first, round to the last
    await tap(page, RB, active, "library");
    await tap(page, RB, active, "collections");
    await tap(page, RB, active, "discover");
    await tap(page, RB, active, "optimize"); // inside its drawer
    await tap(page, RB, active, "settings");
    await tap(page, LB, active, "optimize");
    expect(errors).toEqual([]);
    await context.close();
  });

  it("keeps a customised layout across a reload", async () => {
    const { page, context, errors } = await h.newPage();
    await page.goto(h.base);
    await page.getByRole("button", { name: "Settings", exact: true }).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Customize sidebar…" }).click();
    const grip = page.getByRole("button", { name: "Move Settings" });
    await grip.focus();
    // Up past the sections this build draws, whichever they are, to the top zone's first place.
    const status = () => page.getByRole("status").filter({ hasText: "Settings:" }).textContent();
    for (let i = 0; i < 12; i++) {
      await page.keyboard.press("ArrowUp");
      if ((await status()) === "Settings: Top, 1 of 7") break;
    }
    await expect.poll(status).toBe("Settings: Top, 1 of 7");
    await page.getByRole("button", { name: "Done" }).click();
    expect(await railOrder(page)).toEqual(["settings", "library"]);
    await page.reload();
    await page.waitForSelector('nav[aria-label="Sections"] [data-section]');
    expect(await railOrder(page)).toEqual(["settings", "library"]);
    await shot(page, "pagelin-rail");
    expect(errors).toEqual([]);
    await context.close();
  });

  it("shows Library and Settings once whatever the stored layout says", async () => {
    const { page, context, errors } = await h.newPage();
    await page.goto(h.base);
    await page.evaluate(() => {
      localStorage.setItem(
        "pagelin.rail.layout",
        JSON.stringify({
          top: [
            { id: "settings", items: ["library"] },
            { id: "x", name: "y".repeat(10000), items: ["settings", "settings"] },
          ],
          bottom: 5,
          hidden: ["library"],
        }),
      );
      localStorage.setItem("pagelin.rail.drawers", "{");
    });
    await page.reload();
    await page.waitForSelector('nav[aria-label="Sections"] [data-section]');
    // The features' own sections come back at their default places; the two pinned ones show once each.
    const pinned = (await railOrder(page)).filter((id) => id === "library" || id === "settings");
    expect(pinned.sort()).toEqual(["library", "settings"]);
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe("Settings and the meter", () => {
  it("Clear library forgets the roots and both copies of the library", async () => {
    const { page, context, errors } = await h.newPage();
    await page.goto(h.base);
    await page.evaluate(async () => {
      localStorage.setItem("pagelin.roots", JSON.stringify(["/nowhere/manga"]));
      localStorage.setItem("pagelin.root", "/nowhere/manga");
      await new Promise<void>((res) => {
        const open = indexedDB.open("pagelin", 1);
        open.onupgradeneeded = () => open.result.createObjectStore("kv");
        open.onsuccess = () => {
          const tx = open.result.transaction("kv", "readwrite");
          tx.objectStore("kv").put([{ id: "a", title: "Old" }], "library");
          tx.oncomplete = () => res();
        };
      });
    });
    expect(await kvLibrary(page)).not.toBeNull();
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await page.getByRole("button", { name: "Sharing & system" }).click();
    await page.getByRole("button", { name: "Clear library" }).click();
    await expect
      .poll(() => page.locator(".pln-settings-status").textContent())
      .toBe("Library folder forgotten. Restart, then add a folder again.");
    expect(
      await page.evaluate(() => [localStorage.getItem("pagelin.roots"), localStorage.getItem("pagelin.root")]),
    ).toEqual([null, null]);
    expect(await kvLibrary(page)).toBeNull();
    expect(errors).toEqual([]);
    await context.close();
  });

  it("the meter opens Resource use by process", async () => {
    const { page, context, errors } = await h.newPage();
    await page.goto(h.base);
    const meter = page.getByRole("button", { name: /cores/ });
    await meter.click();
    const pop = page.getByRole("dialog", { name: "Resource use by process" });
    await expect.poll(() => pop.textContent()).toContain("In the meter");
    expect(await pop.textContent()).toContain("This computer:");
    await page.keyboard.press("Escape");
    await expect.poll(() => pop.count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });
});
