import { availableParallelism, cpus } from "node:os";

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { shot, startHarness, type Harness } from "./harness";

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

describe("the front end against the real back end", () => {
  it("loads, reaches the back end and shows the processor count", async () => {
    const { page, context, errors } = await h.newPage();
    await page.goto(h.base);
    await expect.poll(() => page.locator(".pln-titlebar-title").textContent()).toBe("Library");
    const n = await page.evaluate(() => window.__PAGELIN_INTERNALS__!.invoke("cpu_count"));
    expect(n).toBe(availableParallelism());
    // A back-end sentence arrives as a plain string.
    const err = await page.evaluate(() => window.__PAGELIN_INTERNALS__!.invoke("nope").catch((e: unknown) => e));
    expect(err).toBe("Command nope not found");
    // Plugin commands pass the window's capability list.
    const plugin = await page.evaluate(() =>
      window.__PAGELIN_INTERNALS__!.invoke("plugin:fs|read_file", { path: "/etc/passwd" }).catch((e: unknown) => e),
    );
    expect(plugin).toBe("Command plugin:fs|read_file not allowed by ACL");
    // The title bar's meter names the cores once the statistics command answers (it always can here).
    const stats = await page.evaluate(() =>
      window.__PAGELIN_INTERNALS__!.invoke("sys_stats").then(
        (s) => (s as { cpu_count: number }).cpu_count,
        (e: unknown) => String(e),
      ),
    );
    // The system's figures count every processor of the machine, whatever this process may run on.
    expect(stats).toBe(cpus().length);
    const meter = page.locator(".pln-meter");
    await expect.poll(() => meter.getAttribute("aria-label")).toContain(`(${cpus().length} cores)`);
    expect(errors).toEqual([]);
    await context.close();
  });

  it("keeps the chosen theme across a reload", async () => {
    const { page, context } = await h.newPage();
    await page.goto(h.base);
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Appearance", exact: true }).click();
    await page.getByRole("radio", { name: "Light" }).click();
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("light");
    await page.reload();
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe("light");
    expect(await page.evaluate(() => localStorage.getItem("pagelin.theme"))).toBe("light");
    const bg = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--bg").trim());
    expect(bg).toBe("#f7f4ee");
    await context.close();
  });

  it("follows the system's colour scheme while the theme is automatic", async () => {
    const { page, context } = await h.newPage({ colorScheme: "light" });
    await page.goto(h.base);
    const theme = () => page.evaluate(() => document.documentElement.dataset.theme);
    await expect.poll(theme).toBe("light");
    await page.emulateMedia({ colorScheme: "dark" });
    await expect.poll(theme).toBe("dark");
    await page.emulateMedia({ colorScheme: "light" });
    await expect.poll(theme).toBe("light");
    await context.close();
  });

  it("keeps higher contrast above a custom theme and draws it", async () => {
    const { page, context } = await h.newPage();
    await page.goto(h.base);
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Appearance", exact: true }).click();
    await page.getByRole("radio", { name: "Custom" }).click();
    await page.getByRole("button", { name: "Ocean" }).click();
    await shot(page, "settings-custom");
    const vars = () =>
      page.evaluate(() => {
        const s = getComputedStyle(document.documentElement);
        return { dim: s.getPropertyValue("--dim").trim(), text: s.getPropertyValue("--text").trim() };
      });
    expect((await vars()).dim).not.toBe((await vars()).text);
    await page.evaluate(() => localStorage.setItem("pagelin.a11y.contrast", "1"));
    await page.reload();
    await expect.poll(async () => (await vars()).dim).toBe((await vars()).text);
    await context.close();
  });
});
