// The Flows view in Chromium against the real back end: templates, the canvas's delete keys, undo and
// storage across a reload, the three widths of the layout, and the header's tray only where a tray shows.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { answeringCommand, shot, startHarness, type Harness } from "./harness";

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

async function openFlows(page: Page) {
  await page.goto(h.base);
  const flows = page.locator('nav[aria-label="Sections"] [data-section="flows"]');
  if ((await flows.count()) === 0) await page.locator('[data-drawer="pro"]').click();
  await flows.first().click();
}

const count = (page: Page, selector: string) => page.locator(selector).count();

describe("the Flows view", () => {
  it("builds a template's chain, keeps Start, undoes a deletion and keeps the flow across a reload", async () => {
    const { page, context, errors } = await h.newPage();
    await page.setViewportSize({ width: 1340, height: 880 });
    await openFlows(page);
    await page.getByRole("heading", { name: "Automate your library" }).waitFor();

    const tidy = page.locator(".pln-fl-template-card").filter({ hasText: "Tidy existing series" });
    await tidy.getByRole("button", { name: "Use this template →" }).click();
    await expect.poll(() => count(page, ".react-flow__node")).toBe(5);
    await expect.poll(() => count(page, ".react-flow__edge")).toBe(4);

    // Start cannot be deleted with the keys.
    await page.locator('.react-flow__node[data-id="start"]').click();
    await page.keyboard.press("Delete");
    await page.keyboard.press("Backspace");
    expect(await count(page, ".react-flow__node")).toBe(5);
    expect(await count(page, ".react-flow__edge")).toBe(4);

    // "Delete node" takes the node and its two edges; "Undo" brings all three back.
    await page.locator(".react-flow__node").filter({ hasText: "Remove / find duplicates" }).click();
    await page.getByRole("button", { name: "Delete node" }).click();
    await expect.poll(() => count(page, ".react-flow__node")).toBe(4);
    expect(await count(page, ".react-flow__edge")).toBe(2);
    await page.getByRole("button", { name: "Undo" }).click();
    await expect.poll(() => count(page, ".react-flow__node")).toBe(5);
    await expect.poll(() => count(page, ".react-flow__edge")).toBe(4);

    await page.reload();
    await openFlows(page);
    await page.getByRole("button", { name: /Tidy existing series\s*4 nodes · 0 series/ }).waitFor();
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("pagelin.flows") ?? "[]"));
    expect(stored).toHaveLength(1);
    expect(stored[0].graph.nodes.map((n: { data: { blockType: string } }) => n.data.blockType)).toEqual([
      "start",
      "folder_exists",
      "dedup",
      "organize",
      "metadata",
    ]);
    expect(stored[0].graph.edges).toHaveLength(4);
    await expect.poll(() => count(page, ".react-flow__node")).toBe(5);

    for (const width of [1340, 1000, 700]) {
      await page.setViewportSize({ width, height: 880 });
      await page.waitForTimeout(300);
      await shot(page, `pagelin-flows-${width}`);
    }
    expect(errors).toEqual([]);
    await context.close();
  });

  it.each([
    ["without a tray", "", "Flows keep running while Pagelin is open or minimized."],
    // The back end without a window answers false; the window where a tray host shows the icon, true.
    ["with a tray", answeringCommand("tray_shown", true), "Flows keep running while Pagelin is minimized to the tray."],
  ])("promises the tray in its header only %s", async (_, channelScript, sentence) => {
    const { page, context, errors } = await h.newPage({ channelScript });
    await openFlows(page);
    const header = page.locator(".pln-fl-header p");
    await expect
      .poll(() => header.textContent())
      .toBe(`Wire up Action, Condition and Control nodes from Start, pick series and a trigger. ${sentence}`);
    expect(errors).toEqual([]);
    await context.close();
  });
});
