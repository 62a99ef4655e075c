// Typing in Discover's search over a catalogue of 20,000 series served by the local stand-in of the web
// service: the longest task the browser reports (long-task observer) while each of 12 keystrokes is drawn,
// against the 50 ms a keystroke may take. Prints the figures; the limit is checked here so that `make bench`
// fails loudly when it is missed.
import { afterAll, beforeAll, expect, it } from "vitest";
import { FakeService } from "../test/fakes/service";
import { startHarness, type Harness } from "../e2e/harness";

const SERIES = Number(process.env.PAGELIN_BENCH_SERIES ?? 20_000);
const WORDS = ["harbor", "tide", "iron", "moon", "garden", "lantern", "river", "ember"];
const TYPED = "iron river";

type Entry = { title: string; titleRomaji: string; altTitles: string[]; author: string; genres: string[] };
/** How many series the list holds for a query, by the view's own rule, so a run waits for the list. */
const expectedCount = (list: Entry[], q: string) =>
  list.filter((s) =>
    [s.title, s.titleRomaji, s.author, ...s.genres, ...s.altTitles].some((t) => t.toLowerCase().includes(q.trim())),
  ).length;

let service: FakeService;
let h: Harness;
beforeAll(async () => {
  service = await FakeService.start();
  service.catalogue.index = Array.from({ length: SERIES }, (_, i) => ({
    id: String(i + 1),
    title: `${WORDS[i % 8]} ${WORDS[(i * 7) % 8]} ${i}`,
    titleRomaji: `romaji ${i}`,
    altTitles: [`Alt ${WORDS[(i * 3) % 8]} ${i}`],
    author: `Author ${i % 500}`,
    genres: [["Action", "Drama", "Comedy", "Romance"][i % 4]],
    tags: [`Tag ${i % 60}`, `Tag ${(i * 13) % 60}`],
    popularity: 100_000 - i,
    score: 10 + (i % 90),
    addedAt: new Date(Date.now() - (i % 400) * 86_400_000).toISOString(),
    description: "A story. ".repeat(20),
  }));
  h = await startHarness({ env: { PAGELIN_SITE_API: service.url } });
});
afterAll(async () => {
  await h?.close();
  await service?.close();
});

it("keeps every keystroke in the search under 50 ms of work", async () => {
  const { page, context } = await h.newPage();
  await page.goto(h.base);
  await page.locator('nav[aria-label="Sections"] [data-section="discover"]').click();
  await page.locator(".pln-dgrid .pln-dc-card").first().waitFor({ timeout: 120_000 });
  await page.evaluate(() => {
    const w = window as unknown as { __longest: number };
    w.__longest = 0;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) w.__longest = Math.max(w.__longest, e.duration);
    }).observe({ type: "longtask" });
  });
  const field = page.getByRole("searchbox", { name: "Search the catalog" });
  await field.click();
  const longest: number[] = [];
  for (const ch of TYPED) {
    await page.evaluate(() => ((window as unknown as { __longest: number }).__longest = 0));
    await page.keyboard.type(ch);
    // Two frames after the list shows the keystroke's result: every task of the keystroke has run.
    const want = `${expectedCount(service.catalogue.index as Entry[], await field.inputValue()).toLocaleString("en-US")} series`;
    await page.waitForFunction(
      (text) => document.querySelector(".pln-discover .pln-library-count")?.textContent === text,
      want,
    );
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    longest.push(await page.evaluate(() => (window as unknown as { __longest: number }).__longest));
  }
  const worst = Math.max(...longest);
  console.log(
    `Discover search over ${SERIES} series: longest task per keystroke ${longest.map((x) => x.toFixed(0)).join(", ")} ms`,
  );
  console.log(`series left after "${TYPED}": ${await page.locator(".pln-discover .pln-library-count").textContent()}`);
  console.log(`worst keystroke: ${worst.toFixed(0)} ms (limit 50 ms)`);
  expect(worst).toBeLessThanOrEqual(50);
  await context.close();
});
