// The Organize state against a fake back end and catalogue: settings, plan or count runs, the
// incomplete-volume gate, batches with a stop, history and undo; and the names the page previews.
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { OrganizedVolume, PlanVolume, VolumeCompleteness } from "../src/api/organize";
import { EMPTY_CATALOGUE, type CatalogueEntry, type CatalogueService } from "../src/organize/catalogue";
import { chapterRanges, exampleFileName } from "../src/organize/names";
import { organizedSeries } from "../src/organize/runSummary";
import {
  createOrganizeState,
  ORGANIZE_KEYS,
  type BulkGateAnswer,
  type OrganizeDeps,
  type OrganizeRun,
} from "../src/organize/organizeState";

const vol = (n: number, path: string): OrganizedVolume => ({
  n: String(n).padStart(2, "0"),
  range: "Ch. 1–8",
  chapters: 8,
  file: `${path}/volumes cbz/v${n}.cbz`,
});

function fakeApi() {
  return {
    organizeCandidates: vi.fn(async () => []),
    chapterCount: vi.fn(async () => 10),
    organizeSeries: vi.fn(async (path: string) => [vol(1, path), vol(2, path)]),
    organizeByPlan: vi.fn(async (path: string, plan: PlanVolume[]) => plan.map((p) => vol(p.n, path))),
    planCompleteness: vi.fn(async (_path: string, _plan: PlanVolume[]): Promise<VolumeCompleteness[]> => []),
    undoOrganize: vi.fn(async (_: string, files: string[]) => files.length),
    addVolumeCovers: vi.fn(async () => ({ added: 0, total: 0 })),
  };
}

function make(over: { catalogue?: Partial<CatalogueService>; api?: ReturnType<typeof fakeApi> } = {}) {
  const api = over.api ?? fakeApi();
  const deps: OrganizeDeps = {
    api,
    catalogue: { ...EMPTY_CATALOGUE, ...over.catalogue },
    pickFolder: async () => "",
    openSeries: () => null,
    libraryRoot: () => "",
    now: () => 1000,
    random: () => 0.5,
  };
  return { st: createOrganizeState(deps), api };
}

// Answers every gate question the state asks with `answer`, recording what was asked.
function answerGates(st: ReturnType<typeof make>["st"], answer: BulkGateAnswer) {
  const asked: string[] = [];
  st.subscribe(() => {
    const g = st.get().gate;
    if (!g) return;
    asked.push(g.kind);
    queueMicrotask(() => st.answerGate(answer));
  });
  return asked;
}

const planned: CatalogueEntry = {
  id: "e1",
  title: "Planned",
  volumePlan: [
    { n: 1, chapters: [1, 2] },
    { n: 2, chapters: [3, 4] },
  ],
};
const partial: VolumeCompleteness[] = [
  { n: 1, expected: 2, present: 2, missing: [] },
  { n: 2, expected: 2, present: 1, missing: [4] },
];

beforeEach(() => localStorage.clear());

describe("settings", () => {
  it.each([
    ["cbr", "cbz"],
    ["mobi", "cbz"],
    ["epub", "epub"],
  ])("a stored format %s starts as %s", (stored, expected) => {
    localStorage.setItem(ORGANIZE_KEYS.format, stored);
    expect(make().st.get().orgFormat).toBe(expected);
  });

  it("an emptied pattern stays empty in the field but stores and runs with the default", async () => {
    const { st, api } = make();
    st.setOrgNameTemplate("{slug}");
    st.setOrgNameTemplate("");
    expect(st.get().orgNameTemplate).toBe("");
    expect(localStorage.getItem(ORGANIZE_KEYS.nameTemplate)).toBe("{series} - Vol.{volume2}");
    expect(exampleFileName("", "Akira", "cbz")).toBe("Akira - Vol.01.cbz");
    await st.selectOrgFolder("/lib/Akira", false, false);
    await st.runOrganize();
    expect(api.organizeSeries).toHaveBeenCalledWith(
      "/lib/Akira",
      8,
      "cbz",
      "{series} - Vol.{volume2}",
      expect.anything(),
    );
  });
});

describe("one series", () => {
  it("uses the catalogue plan when there is one, else eight chapters per volume", async () => {
    const { st, api } = make({ catalogue: { match: (t) => (t === "Planned" ? planned : null) } });
    await st.selectOrgFolder("/lib/Planned", false, false);
    await st.runOrganize();
    expect(api.organizeByPlan).toHaveBeenCalledWith(
      "/lib/Planned",
      planned.volumePlan,
      "cbz",
      expect.any(String),
      expect.anything(),
    );
    expect(st.get()).toMatchObject({ org: "done", orgPct: 100 });

    await st.selectOrgFolder("/lib/Loose", false, false);
    await st.runOrganize();
    expect(api.organizeSeries).toHaveBeenCalledWith("/lib/Loose", 8, "cbz", expect.any(String), expect.anything());
    // Named by the series organised, whatever series the reader had open.
    expect(organizedSeries(st.get())).toEqual([{ title: "Loose", volumes: 2 }]);
  });

  it("a plan held back by the daily limit fails the run with the limit message and writes nothing", async () => {
    const { st, api } = make({
      catalogue: {
        match: () => ({ id: "e9", title: "Limited" }),
        loadPlan: async (entry) => ({
          entry,
          limitMessage: "Today's limit for volume info is used up. Try again tomorrow.",
        }),
      },
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    await st.selectOrgFolder("/lib/Limited", false, false);
    await st.runOrganize();
    expect(st.get()).toMatchObject({
      org: "idle",
      orgError: "Today's limit for volume info is used up. Try again tomorrow.",
    });
    expect(api.organizeByPlan).not.toHaveBeenCalled();
    expect(api.organizeSeries).not.toHaveBeenCalled();
    expect(st.get().orgHistory).toEqual([]);
  });

  it.each<[BulkGateAnswer, boolean]>([
    ["download", false],
    ["cancel", false],
    ["anyway", true],
  ])("an incomplete series answered %s organises: %s", async (answer, organises) => {
    const api = fakeApi();
    api.planCompleteness.mockResolvedValue(partial);
    const { st } = make({ api, catalogue: { match: () => planned } });
    const asked = answerGates(st, answer);
    await st.selectOrgFolder("/lib/Planned", false, false);
    await st.runOrganize();
    expect(asked).toEqual(["one"]);
    expect(api.organizeByPlan).toHaveBeenCalledTimes(organises ? 1 : 0);
    expect(st.get().org).toBe(organises ? "done" : "idle");
  });

  it("a failing completeness check counts as complete", async () => {
    const api = fakeApi();
    api.planCompleteness.mockRejectedValue(new Error("offline"));
    const { st } = make({ api, catalogue: { match: () => planned } });
    const asked = answerGates(st, "cancel");
    await st.selectOrgFolder("/lib/Planned", false, false);
    await st.runOrganize();
    expect(asked).toEqual([]);
    expect(st.get().org).toBe("done");
  });

  it("a library folder with loose series becomes a list of candidates", async () => {
    const api = fakeApi();
    api.organizeCandidates.mockResolvedValue([
      { title: "A", path: "/lib/A", chapters: 3, organized: false },
      { title: "B", path: "/lib/B", chapters: 5, organized: true },
    ] as never);
    const { st } = make({ api });
    await st.selectOrgFolder("/lib");
    expect(st.get()).toMatchObject({ orgPath: "", orgRootPath: "/lib", orgChapters: 3 });
    expect(api.chapterCount).not.toHaveBeenCalled();
  });
});

describe("batches", () => {
  const three = ["/lib/A", "/lib/B", "/lib/C"].map((path) => ({ path, title: path.slice(5), chapters: 8 }));

  it("Stop after this series organises the current one and ends with its volumes", async () => {
    const api = fakeApi();
    let release!: () => void;
    api.organizeSeries.mockImplementationOnce(async (path: string) => {
      await new Promise<void>((r) => (release = r));
      return [vol(1, path)];
    });
    const { st } = make({ api });
    const running = st.runOrganizeSelected(three);
    await vi.waitFor(() => expect(api.organizeSeries).toHaveBeenCalledTimes(1));
    expect(st.get().orgQueue).toMatchObject({ running: true, index: 1, total: 3, current: "A" });
    st.cancelOrganizeQueue();
    expect(st.get().orgQueue.current).toBe("Cancelling after current series…");
    release();
    expect(await running).toEqual(["/lib/A"]);
    expect(api.organizeSeries).toHaveBeenCalledTimes(1);
    expect(st.get()).toMatchObject({ org: "done", orgResult: [vol(1, "/lib/A")] });
    expect(organizedSeries(st.get())).toEqual([{ title: "A", volumes: 1 }]);
    expect(st.get().orgQueue).toMatchObject({ running: false, current: "" });
  });

  it("skips the incomplete series when asked, and summarises several", async () => {
    const api = fakeApi();
    api.planCompleteness.mockImplementation(async (path: string) => (path === "/lib/B" ? partial : []));
    const { st } = make({ api, catalogue: { match: () => planned } });
    const asked = answerGates(st, "skip");
    expect(await st.runOrganizeSelected(three)).toEqual(["/lib/A", "/lib/C"]);
    expect(asked).toEqual(["bulk"]);
    expect(st.get().orgResult).toEqual([
      { series: true, title: "A", volumes: 2, file: "/lib/A" },
      { series: true, title: "C", volumes: 2, file: "/lib/C" },
    ]);
    expect(organizedSeries(st.get())).toEqual([
      { title: "A", volumes: 2 },
      { title: "C", volumes: 2 },
    ]);
  });

  it("a failure stops the batch and keeps what was organised before it", async () => {
    const api = fakeApi();
    api.organizeSeries.mockImplementationOnce(async (p: string) => [vol(1, p)]).mockRejectedValueOnce("Disk full");
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { st } = make({ api });
    await st.runOrganizeSelected(three);
    expect(api.organizeSeries).toHaveBeenCalledTimes(2);
    expect(st.get()).toMatchObject({ org: "idle", orgError: "Disk full" });
    expect(st.get().orgHistory.map((r) => r.path)).toEqual(["/lib/A"]);
  });
});

describe("history", () => {
  it("keeps the newest 30 runs, records none for a run without volumes, and undoes one", async () => {
    const old: OrganizeRun[] = Array.from({ length: 30 }, (_, i) => ({
      id: `r${i}`,
      at: i,
      title: `S${i}`,
      path: `/lib/S${i}`,
      files: [`/lib/S${i}/volumes cbz/v.cbz`],
      volumes: 1,
      format: "cbz",
    }));
    localStorage.setItem(ORGANIZE_KEYS.history, JSON.stringify(old));
    const api = fakeApi();
    api.organizeSeries.mockResolvedValueOnce([]);
    const { st } = make({ api });
    await st.selectOrgFolder("/lib/Empty", false, false);
    await st.runOrganize();
    expect(st.get().orgHistory).toHaveLength(30);

    await st.selectOrgFolder("/lib/New", false, false);
    await st.runOrganize();
    const stored = JSON.parse(localStorage.getItem(ORGANIZE_KEYS.history)!) as OrganizeRun[];
    expect(stored).toHaveLength(30);
    expect(stored[0]).toMatchObject({ id: "1000-iiiii", at: 1000, title: "New", volumes: 2, format: "cbz" });
    expect(stored.map((r) => r.id)).not.toContain("r29");

    await st.undoOrganizeHistory(stored[0]);
    expect(api.undoOrganize).toHaveBeenCalledWith("/lib/New", stored[0].files);
    expect(st.get()).toMatchObject({ org: "idle", orgResult: null });
    expect((JSON.parse(localStorage.getItem(ORGANIZE_KEYS.history)!) as OrganizeRun[])[0].id).toBe("r0");
  });

  it("a refused undo keeps the run and shows the sentence", async () => {
    const api = fakeApi();
    api.undoOrganize.mockRejectedValue("Refusing to delete a file outside Pagelin output: /x.cbz");
    const { st } = make({ api });
    await st.selectOrgFolder("/lib/A", false, false);
    await st.runOrganize();
    await st.undoOrganizeHistory(st.get().orgHistory[0]);
    expect(st.get().orgHistory).toHaveLength(1);
    expect(st.get().orgError).toBe("Refusing to delete a file outside Pagelin output: /x.cbz");
  });

  it("covers follow a CBZ run when switched on, never another format's", async () => {
    const { st, api } = make();
    st.setAddCovers(true);
    await st.selectOrgFolder("/lib/A", false, false);
    await st.runOrganize();
    expect(api.addVolumeCovers).toHaveBeenCalledWith("/lib/A", "A");
    st.setOrgFormat("epub");
    await st.runOrganize();
    expect(api.addVolumeCovers).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem(ORGANIZE_KEYS.addCovers)).toBe("1");
  });
});

describe("names", () => {
  it.each([
    ["{series} - Vol.{volume2}", "Akira", "cbz", "Akira - Vol.01.cbz"],
    ["{slug}-v{volume2}", "Ghost: In/The Shell?", "epub", "ghost-in-the-shell-v01.epub"],
    ["{series} v{volume}", "What?*", "pdf", "What v1.pdf"],
    ["{series}...", "", "cbz", "Series title.cbz"],
    ["<>", "x", "cbz", "volume.cbz"],
  ])("pattern %s for %j gives %s", (pattern, name, format, expected) => {
    expect(exampleFileName(pattern, name, format)).toBe(expected);
  });

  it.each<[number[], string]>([
    [[3, 4, 5, 9], "3–5, 9"],
    [[1, 2.5, 3], "1, 2.5, 3"],
    [[7], "7"],
    [[], ""],
  ])("chapter ranges of %j read %s", (numbers, text) => {
    expect(chapterRanges(numbers)).toBe(text);
  });
});
