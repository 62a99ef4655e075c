// The phone remote against the real back end: sharing on 127.0.0.1 with a password, tool requests posted as a
// phone does (curl -u), read back from the boards; the series view's way into Organize; and the chat presence
// of a page being read.
import { execFile } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { pages, png, PNG, storedZip } from "./fixtures";
import { freePort, shot, startHarness, type Harness } from "./harness";
import { FakeService } from "../test/fakes/service";

const run = promisify(execFile);

const USER = "reader";
const PASS = "s3cret";

/** `count` chapter folders of one page each; `same` gives every chapter the same page. */
function chapterFolders(dir: string, count: number, same: boolean) {
  for (let c = 1; c <= count; c++) {
    mkdirSync(join(dir, `Chapter ${c}`), { recursive: true });
    writeFileSync(join(dir, `Chapter ${c}`, "001.png"), same ? PNG : png(40 + c, 60, [c * 12, 90, 140]));
  }
}

let h: Harness;
let service: FakeService;
let lib: string;
let port: number;
beforeAll(async () => {
  service = await FakeService.start();
  // The catalogue plans Tide Atlas in three volumes; without it the phone's organise would make two of eight.
  const chapters = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);
  service.catalogue.index = [
    {
      id: "c-tide",
      title: "Tide Atlas",
      volumePlan: [
        { n: 1, chapters: chapters(1, 5) },
        { n: 2, chapters: chapters(6, 10) },
        { n: 3, chapters: chapters(11, 16) },
      ],
    },
  ];
  h = await startHarness({ env: { PAGELIN_SITE_API: service.url } });
  lib = mkdtempSync(join(tmpdir(), "pagelin-remote-"));
  chapterFolders(join(lib, "Tide Atlas"), 16, false);
  chapterFolders(join(lib, "Moss Line"), 12, true);
  const volumes = join(lib, "Ember Road");
  mkdirSync(volumes);
  const volume = (chapters: number[]) =>
    storedZip(chapters.flatMap((c) => pages(2).map((p): [string, Buffer] => [`Chapter ${c}/${p}`, PNG])));
  writeFileSync(join(volumes, "Ember Road Vol. 01.cbz"), volume([1, 2]));
  writeFileSync(join(volumes, "Ember Road Vol. 02.cbz"), volume([3, 4]));
  mkdirSync(join(lib, "Page Turner"));
  writeFileSync(
    join(lib, "Page Turner", "Chapter 1.cbz"),
    storedZip(pages(20).map((p, i): [string, Buffer] => [p, png(50 + i, 70, [i * 10, 40, 90])])),
  );
  port = await freePort();
});
afterAll(async () => {
  await h?.close();
  await service?.close();
  if (lib) rmSync(lib, { recursive: true, force: true });
});

/** The page's organise command waits for the test's word, so a running job can be seen running; the chat
 *  presence's activities are recorded instead of sent. */
const GATES = `(() => {
  const channel = window.webkit.messageHandlers.pagelin;
  const real = channel.postMessage.bind(channel);
  window.__presence = [];
  let open;
  window.__organizeGate = new Promise((r) => (open = r));
  window.__openOrganize = () => open();
  channel.postMessage = (text) => {
    const msg = JSON.parse(String(text).slice(String(text).indexOf("\\n") + 1));
    if (msg.cmd === "discord_presence_set") {
      window.__presence.push(msg.args.activity);
      return Promise.resolve(JSON.stringify({ ok: true, value: null }));
    }
    if (msg.cmd === "organize_series" || msg.cmd === "organize_by_plan")
      return window.__organizeGate.then(() => real(text));
    return real(text);
  };
})();`;

const FLOWS = JSON.stringify([
  {
    id: "f1",
    name: "Nightly",
    targets: [{ title: "Tide Atlas", catalogId: null, path: "/x" }],
    graph: { nodes: [], edges: [] },
  },
]);

async function openLibrary(page: Page) {
  await page.goto(h.base);
  await page.evaluate(
    ([root, flows]) => {
      localStorage.setItem("pagelin.roots", JSON.stringify([root]));
      localStorage.setItem("pagelin.flows", flows);
    },
    [lib, FLOWS] as const,
  );
  await page.reload();
  await expect.poll(() => page.locator(".pln-library-count").textContent(), { timeout: 60_000 }).toBe("4 series");
}

/** The phone's side: curl with the sharing password. */
async function phone(path: string, body?: unknown): Promise<unknown> {
  const args = ["-s", "-f", "-u", `${USER}:${PASS}`, `http://127.0.0.1:${port}${path}`];
  if (body !== undefined) args.push("-H", "Content-Type: application/json", "--data", JSON.stringify(body));
  const { stdout } = await run("curl", args);
  return JSON.parse(stdout);
}

interface Task {
  id: string;
  status: string;
  message: string;
  progress: number;
  result: { groups?: unknown[] } | null;
  run_at: number;
}
const board = async () => (await phone("/opds/tasks")) as Task[];
const taskOf = async (id: string) => (await board()).find((t) => t.id === id);
const post = (task: Record<string, unknown>) => phone("/opds/task", task);

describe("the phone remote", () => {
  it("runs posted tool requests one at a time, schedules, cancels and keeps waiting jobs across a reload", async () => {
    const { page, context, errors } = await h.newPage({ channelScript: GATES });
    await openLibrary(page);
    await page.evaluate(
      ([root, p, user, pass]) =>
        window.__PAGELIN_INTERNALS__!.invoke("opds_start", {
          roots: [root],
          port: p,
          username: user,
          password: pass,
          bind: "local",
        }),
      [lib, port, USER, PASS] as const,
    );

    // The tools list: pushed at start, so pushed again here by a reload now that the server runs.
    await page.reload();
    await expect
      .poll(async () => ((await phone("/opds/library-meta")) as { tools: unknown }).tools, { timeout: 60_000 })
      .toEqual({
        scheduling: true,
        kinds: ["organize", "optimize", "dedup", "flow", "source_link"],
        flows: [{ id: "f1", name: "Nightly", targets: 1 }],
        sources: [],
      });

    // An organise request naming the library's series by its id runs by the catalogue's plan and holds the
    // queue; a scan asked meanwhile, for an id the library no longer has, finds its series by title and waits.
    await post({ id: "t1", kind: "organize", series: "tide-atlas" });
    await expect.poll(async () => (await taskOf("t1"))?.status, { timeout: 30_000 }).toBe("active");
    await post({ id: "t2", kind: "dedup", series: "moss-line-old", title: "Moss Line", params: { similar: false } });
    await expect.poll(async () => (await taskOf("t2"))?.status, { timeout: 30_000 }).toBe("queued");
    await page.evaluate(() => (window as unknown as { __openOrganize: () => void }).__openOrganize());
    await expect.poll(async () => (await taskOf("t1"))?.message, { timeout: 60_000 }).toBe("3 volumes organized");
    expect(await taskOf("t1")).toMatchObject({ status: "done", progress: 1 });
    const packed = readdirSync(join(lib, "Tide Atlas", "volumes cbz")).filter((f) => f.endsWith(".cbz"));
    expect(packed).toHaveLength(3);
    const activity = (await phone("/opds/activity")) as { kind: string; title: string; detail: string }[];
    expect(activity).toContainEqual(
      expect.objectContaining({ kind: "organize", title: "Tide Atlas", detail: "3 volumes organized" }),
    );
    // An id the library does not have and no title to fall back on: the job says so and nothing runs.
    await post({ id: "t2b", kind: "optimize", series: "no-such-series" });
    await expect
      .poll(async () => (await taskOf("t2b"))?.message, { timeout: 30_000 })
      .toBe("Series not found on your PC");

    await expect.poll(async () => (await taskOf("t2"))?.status, { timeout: 60_000 }).toBe("done");
    const scan = (await taskOf("t2"))!;
    expect(scan.result?.groups?.length).toBeGreaterThan(0);
    expect(scan.message).toMatch(/^\d+ duplicate groups? found$/);

    // A flow that was deleted on the desktop.
    await post({ id: "t3", kind: "flow", series: "", params: { flowId: "gone" } });
    await expect
      .poll(async () => (await taskOf("t3"))?.message, { timeout: 30_000 })
      .toBe("That flow no longer exists on your PC");

    // Scheduled 10 s ahead: waits, then runs; a second one is cancelled by the phone.
    const at = Date.now() + 10_000;
    await post({ id: "t4", kind: "dedup", series: "", title: "Moss Line", params: { runAt: at, similar: false } });
    await post({ id: "t5", kind: "dedup", series: "", title: "Moss Line", params: { runAt: at } });
    await expect.poll(async () => (await taskOf("t5"))?.status, { timeout: 30_000 }).toBe("scheduled");
    expect(await taskOf("t4")).toMatchObject({ status: "scheduled", run_at: at });
    expect((await taskOf("t4"))!.message).toMatch(/^Scheduled · \S+ \d\d:\d\d$/);
    await phone("/opds/control", { id: "t5", action: "cancel" });
    await expect.poll(async () => (await taskOf("t5"))?.status, { timeout: 30_000 }).toBe("cancelled");
    await expect.poll(async () => (await taskOf("t4"))?.status, { timeout: 60_000 }).toBe("done");
    expect(Date.now()).toBeGreaterThanOrEqual(at);

    // A scheduled job outlives a reload and runs when due.
    const later = Date.now() + 12_000;
    await post({ id: "t6", kind: "dedup", series: "", title: "Moss Line", params: { runAt: later, similar: false } });
    await expect.poll(async () => (await taskOf("t6"))?.status, { timeout: 30_000 }).toBe("scheduled");
    const pending = () =>
      page.evaluate(() =>
        JSON.parse(localStorage.getItem("pagelin.remoteTasks.pending") ?? "[]").map((j: { id: string }) => j.id),
      );
    expect(await pending()).toEqual(["t6"]);
    await page.reload();
    await expect.poll(async () => (await taskOf("t6"))?.status, { timeout: 60_000 }).toBe("done");
    expect(await pending()).toEqual([]);

    expect(errors).toEqual([]);
    await context.close();
  });

  it("opens Organize on a series kept as chapters from its More actions; a series with volumes has no such entry", async () => {
    const { page, context, errors } = await h.newPage();
    await openLibrary(page);
    const open = async (title: string) => {
      await page.getByRole("button", { name: title, exact: true }).first().click({ timeout: 20_000 });
      await page.getByRole("heading", { name: title }).waitFor();
      await page.getByRole("button", { name: "More actions" }).click();
    };
    await open("Ember Road");
    await page.getByRole("menuitem", { name: /Re-scan folder/ }).waitFor();
    expect(await page.getByRole("menuitem", { name: /Organize into volumes/ }).count()).toBe(0);
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "← Library" }).click();

    await open("Moss Line");
    const item = page.getByRole("menuitem", { name: /Organize into volumes…/ });
    expect(await item.textContent()).toBe("Organize into volumes…Pack the loose chapters by volume");
    await shot(page, "remote-series-organize-entry");
    await item.click();
    await page.getByRole("heading", { name: "Organize", level: 1 }).waitFor();
    await expect.poll(() => page.locator(".pln-org-source .pln-dim").textContent()).toBe("12 chapters selected");
    await shot(page, "remote-organize-from-series");
    expect(errors).toEqual([]);
    await context.close();
  });

  it("tells the chat presence the page being read", async () => {
    const { page, context, errors } = await h.newPage({ channelScript: GATES });
    await openLibrary(page);
    await page.getByRole("button", { name: "Page Turner", exact: true }).first().click({ timeout: 20_000 });
    await page.getByRole("button", { name: "Read", exact: true }).click();
    const states = () =>
      page.evaluate(() =>
        (window as unknown as { __presence: ({ state?: string } | null)[] }).__presence.map((a) => a?.state ?? null),
      );
    await expect.poll(async () => (await states()).at(-1), { timeout: 30_000 }).toMatch(/ · Page 1\/20$/);
    await page.keyboard.press("ArrowRight");
    await expect.poll(async () => (await states()).at(-1), { timeout: 30_000 }).toMatch(/ · Page 2\/20$/);
    expect(errors).toEqual([]);
    await context.close();
  });
});
