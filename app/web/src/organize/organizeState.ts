// The Organize state: one object for the life of the window, so a running organise, its results and the
// settings survive switching views. It owns every organize command call and every `pagelin.organize.` key.
import type * as api from "../api/organize";
import type * as jobs from "./organizeJobs";
import type { CoversAdded, OrganizeCandidate, OrganizedVolume, PlanVolume, VolumeCompleteness } from "../api/organize";
import { baseName } from "../jobs/jobQueue";
import { readJson, readText, writeJson, writeText } from "../store/storage";
import { errorText } from "../transport/errors";
import { DEFAULT_NAME_TEMPLATE, effectiveTemplate } from "./names";
import { EMPTY_CATALOGUE, type CatalogueEntry, type CatalogueService } from "./catalogue";

export const ORGANIZE_KEYS = {
  format: "pagelin.organize.format",
  nameTemplate: "pagelin.organize.nameTemplate",
  addCovers: "pagelin.organize.addCovers",
  history: "pagelin.organize.history",
} as const;
export const HISTORY_LIMIT = 30;
export const FORMATS = ["cbz", "epub", "pdf"] as const;
export type OrgFormat = (typeof FORMATS)[number];

export interface OrganizeRun {
  id: string;
  at: number;
  title: string;
  path: string;
  files: string[];
  volumes: number;
  format: string;
}

export interface SeriesSummary {
  series: true;
  title: string;
  volumes: number;
  file: string;
}

export interface QueueResult {
  title: string;
  path: string;
  volumes: number;
  result: OrganizedVolume[];
  ok: true;
}

export interface OrgQueue {
  running: boolean;
  index: number;
  total: number;
  current: string;
  results: QueueResult[];
}

export interface GateRecord {
  series: CatalogueEntry;
  partials: VolumeCompleteness[];
  onDisk: VolumeCompleteness[];
  path: string;
  title: string;
}
export type GateAnswer = "cancel" | "anyway" | "download";
export type BulkGateAnswer = GateAnswer | "skip";

export interface SeriesRef {
  path?: string;
  title?: string;
  chapters?: number;
  volumePlan?: PlanVolume[];
}

export interface OrganizeSnapshot {
  org: "idle" | "working" | "done";
  orgPct: number;
  orgRootPath: string;
  orgPath: string;
  orgName: string;
  orgChapters: number;
  orgCandidates: OrganizeCandidate[];
  override: CatalogueEntry | null;
  orgCompleteness: VolumeCompleteness[] | null;
  orgIncomplete: { series: CatalogueEntry; partials: VolumeCompleteness[] } | null;
  orgResult: OrganizedVolume[] | SeriesSummary[] | null;
  orgError: string;
  /** A folder Browse picked outside the library: refused, so nothing below follows from it. */
  orgRefused: string;
  orgQueue: OrgQueue;
  coverBusy: string;
  orgHistory: OrganizeRun[];
  orgFormat: OrgFormat;
  orgNameTemplate: string;
  addCovers: boolean;
  stopping: boolean;
  /** The incomplete-volume question on screen, answered through `answerGate`. */
  gate: { kind: "one"; record: GateRecord } | { kind: "bulk"; list: GateRecord[] } | null;
}

export interface OrganizeDeps {
  api: Pick<typeof api, "organizeCandidates" | "chapterCount" | "planCompleteness" | "undoOrganize"> &
    Pick<typeof jobs, "organizeSeries" | "organizeByPlan" | "addVolumeCovers">;
  catalogue: CatalogueService;
  pickFolder: (defaultPath: string, title: string) => Promise<string>;
  /** The series open in the reader or series view. */
  openSeries: () => SeriesRef | null;
  libraryRoot: () => string;
  /** A typed folder may not exist; without this every folder counts as there. */
  folderExists?: (path: string) => Promise<boolean>;
  /** Whether a folder lies in the library; without this every folder does. */
  holds?: (path: string) => Promise<boolean>;
  now: () => number;
  random: () => number;
}

const IDLE_QUEUE: OrgQueue = { running: false, index: 0, total: 0, current: "", results: [] };

function storedFormat(): OrgFormat {
  const v = readText(ORGANIZE_KEYS.format);
  return (FORMATS as readonly string[]).includes(v ?? "") ? (v as OrgFormat) : "cbz";
}

const isRun = (r: unknown): r is OrganizeRun =>
  !!r &&
  typeof r === "object" &&
  typeof (r as OrganizeRun).id === "string" &&
  typeof (r as OrganizeRun).path === "string" &&
  Array.isArray((r as OrganizeRun).files);

function storedHistory(): OrganizeRun[] {
  const v = readJson(ORGANIZE_KEYS.history);
  return Array.isArray(v) ? v.filter(isRun).slice(0, HISTORY_LIMIT) : [];
}

const isIncomplete = (v: VolumeCompleteness) => v.present > 0 && v.missing.length > 0;

export type OrganizeState = ReturnType<typeof createOrganizeState>;

export function createOrganizeState(deps: OrganizeDeps) {
  let s: OrganizeSnapshot = {
    org: "idle",
    orgPct: 0,
    orgRootPath: "",
    orgPath: "",
    orgName: "",
    orgChapters: 0,
    orgCandidates: [],
    override: null,
    orgCompleteness: null,
    orgIncomplete: null,
    orgResult: null,
    orgError: "",
    orgRefused: "",
    orgQueue: IDLE_QUEUE,
    coverBusy: "",
    orgHistory: storedHistory(),
    orgFormat: storedFormat(),
    orgNameTemplate: readText(ORGANIZE_KEYS.nameTemplate) ?? DEFAULT_NAME_TEMPLATE,
    addCovers: readText(ORGANIZE_KEYS.addCovers) === "1",
    stopping: false,
    gate: null,
  };
  const listeners = new Set<() => void>();
  let stop = false;
  let gateAnswer: ((a: BulkGateAnswer) => void) | null = null;
  let sourceSerial = 0;

  const set = (patch: Partial<OrganizeSnapshot>) => {
    const before = s;
    s = { ...s, ...patch };
    if ("orgPath" in patch || "orgName" in patch || "override" in patch) {
      if (before.orgPath !== s.orgPath || before.orgName !== s.orgName || before.override !== s.override)
        refreshCompleteness();
    }
    listeners.forEach((l) => l());
  };

  const template = () => effectiveTemplate(s.orgNameTemplate);

  const markCandidate = (path: string, organized: boolean) => {
    if (s.orgCandidates.some((c) => c.path === path))
      set({ orgCandidates: s.orgCandidates.map((c) => (c.path === path ? { ...c, organized } : c)) });
  };

  const setHistory = (orgHistory: OrganizeRun[]) => {
    const kept = orgHistory.slice(0, HISTORY_LIMIT);
    writeJson(ORGANIZE_KEYS.history, kept);
    set({ orgHistory: kept });
  };

  // The catalogue entry whose plan a series is organised by.
  function matchOf(ref: { path: string; title: string }): CatalogueEntry | null {
    if (s.override) return s.override;
    const open = deps.openSeries();
    if (open?.path && open.path === ref.path && open.volumePlan?.length)
      return { title: open.title ?? ref.title, volumePlan: open.volumePlan };
    return deps.catalogue.match(ref.title);
  }

  async function planOf(ref: {
    path: string;
    title: string;
  }): Promise<{ entry: CatalogueEntry | null; plan: PlanVolume[] }> {
    const match = matchOf(ref);
    if (!match) return { entry: null, plan: [] };
    const loaded = await deps.catalogue.loadPlan(match);
    if (loaded.entry.id && !loaded.entry.volumePlan)
      throw new Error(
        loaded.limitMessage ??
          `Couldn't load the volumes of ${loaded.entry.title || "this series"}. Check your connection and try again.`,
      );
    return { entry: loaded.entry, plan: loaded.entry.volumePlan ?? [] };
  }

  function refreshCompleteness() {
    const serial = ++sourceSerial;
    const ref = { path: s.orgPath, title: s.orgName };
    const entry = ref.path ? matchOf(ref) : null;
    if (entry?.id && !entry.volumePlan) deps.catalogue.requestPlans([entry.id]);
    const plan = entry?.volumePlan ?? [];
    if (!entry || plan.length === 0) {
      if (s.orgCompleteness !== null || s.orgIncomplete !== null) {
        s = { ...s, orgCompleteness: null, orgIncomplete: null };
        listeners.forEach((l) => l());
      }
      return;
    }
    void deps.api
      .planCompleteness(ref.path, plan)
      .catch((): VolumeCompleteness[] => [])
      .then((list) => {
        if (serial !== sourceSerial) return;
        const partials = list.filter(isIncomplete);
        set({ orgCompleteness: list, orgIncomplete: partials.length ? { series: entry, partials } : null });
      });
  }

  async function gateCheck(ref: { path: string; title: string }): Promise<GateRecord | null> {
    try {
      const { entry, plan } = await planOf(ref);
      if (!entry || plan.length === 0) return null;
      const list = await deps.api.planCompleteness(ref.path, plan);
      const partials = list.filter(isIncomplete);
      if (!partials.length) return null;
      return { series: entry, partials, onDisk: list.filter((v) => v.present > 0), ...ref };
    } catch {
      return null;
    }
  }

  function ask<A extends BulkGateAnswer>(gate: NonNullable<OrganizeSnapshot["gate"]>): Promise<A> {
    gateAnswer?.("cancel");
    return new Promise<A>((resolve) => {
      gateAnswer = resolve as (a: BulkGateAnswer) => void;
      set({ gate });
    });
  }

  // Organises one series; answers its volumes. Covers follow a CBZ run when the switch is on.
  async function organizeOne(path: string, title: string, onPct: (done: number, total: number) => void) {
    const { plan } = await planOf({ path, title });
    const format = s.orgFormat;
    const progress: jobs.OrganizeProgress = (p) => onPct(p.done, p.total);
    const volumes = plan.length
      ? await deps.api.organizeByPlan(path, plan, format, template(), progress)
      : await deps.api.organizeSeries(path, 8, format, template(), progress);
    if (volumes.length > 0) {
      const now = deps.now();
      const tail = Array.from({ length: 5 }, () => Math.floor(deps.random() * 36).toString(36)).join("");
      const run: OrganizeRun = {
        id: `${now}-${tail}`,
        at: now,
        title: title || baseName(path),
        path,
        files: volumes.map((v) => v.file),
        volumes: volumes.length,
        format,
      };
      setHistory([run, ...s.orgHistory]);
    }
    // Covers are baked into CBZ volumes only: another format's run would rewrite older CBZ volumes.
    if (s.addCovers && format === "cbz") {
      set({ coverBusy: path });
      try {
        await deps.api.addVolumeCovers(path, title || baseName(path));
      } catch {
        /* covers never fail a run */
      }
      set({ coverBusy: "" });
    }
    markCandidate(path, true);
    return volumes;
  }

  const fail = (where: string, e: unknown) => {
    console.error(where, e);
    set({ orgError: errorText(e), org: "idle" });
  };

  const ops = {
    get: () => s,
    subscribe(l: () => void) {
      listeners.add(l);
      return () => void listeners.delete(l);
    },

    async selectOrgFolder(folder: string, keepOverride = false, lookForSeries = true) {
      if (!folder) return;
      set({
        ...(keepOverride ? {} : { override: null }),
        orgRootPath: folder,
        orgPath: folder,
        orgName: baseName(folder),
        org: "idle",
        orgPct: 0,
        orgResult: null,
        orgError: "",
        orgRefused: "",
        orgCandidates: [],
      });
      // A typed folder may not be there: it is no source, and nothing runs on it.
      if (!(await ops.folderExists(folder))) {
        if (s.orgRootPath !== folder) return;
        ops.clearOrgSelection();
        set({ orgError: `Folder not found: ${folder}` });
        return;
      }
      if (lookForSeries) {
        try {
          const found = await deps.api.organizeCandidates(folder);
          const loose = found.filter((c) => !c.organized);
          // A later choice made while this look-up ran wins.
          if (s.orgRootPath !== folder) return;
          if (found.length > 0 && loose.length > 0) {
            set({ orgPath: "", orgChapters: loose.reduce((n, c) => n + c.chapters, 0), orgCandidates: found });
            return;
          }
        } catch {
          /* not a library folder: count its own chapters */
        }
      }
      const chapters = await deps.api.chapterCount(folder).catch(() => 0);
      if (s.orgRootPath === folder) set({ orgChapters: chapters });
    },

    /** Browse: a folder outside the library is refused at once; one that `pickSeries` takes as a library
     *  series is left to it. */
    async chooseOrgFolder(pickSeries?: (path: string) => boolean) {
      const folder = await deps.pickFolder(s.orgRootPath, "Choose your manga folder");
      if (!folder) return;
      if (deps.holds && !(await deps.holds(folder))) {
        set({ orgRefused: folder, orgError: "" });
        return;
      }
      set({ orgRefused: "", override: null });
      if (pickSeries?.(folder)) return;
      await ops.selectOrgFolder(folder);
    },

    clearOrgRefused() {
      set({ orgRefused: "" });
    },

    async organizeCatalogSeries(entry: CatalogueEntry, folder: string) {
      let chosen = folder;
      const asked = !chosen;
      if (asked) chosen = await deps.pickFolder("", "Choose your manga folder");
      if (!chosen) return;
      set({ override: entry });
      await ops.selectOrgFolder(chosen, true, asked);
    },

    clearOrgSelection() {
      set({
        orgPath: "",
        orgRootPath: "",
        orgName: "",
        orgChapters: 0,
        orgCandidates: [],
        orgResult: null,
        orgError: "",
        override: null,
        org: "idle",
        orgPct: 0,
      });
    },

    async runOrganize() {
      if (s.org === "working" || !s.orgPath) return;
      const path = s.orgPath;
      const title = s.orgName;
      set({ org: "working", orgPct: 0, orgError: "" });
      try {
        const gate = await gateCheck({ path, title });
        if (gate && (await ask<GateAnswer>({ kind: "one", record: gate })) !== "anyway") {
          set({ org: "idle" });
          return;
        }
        const volumes = await organizeOne(path, title, (done, total) => {
          if (total > 0) set({ orgPct: Math.round((done / total) * 100) });
        });
        set({ orgResult: volumes, orgPct: 100, org: "done" });
      } catch (e) {
        fail("organize failed:", e);
      }
    },

    async runOrganizeSelected(list: SeriesRef[]): Promise<string[]> {
      if (s.org === "working" || s.orgQueue.running) return [];
      let entries = list.filter((e): e is SeriesRef & { path: string } => !!e.path);
      if (entries.length === 0) return [];
      const refOf = (e: SeriesRef & { path: string }) => ({ path: e.path, title: e.title || baseName(e.path) });
      if (entries.length === 1) {
        const gate = await gateCheck(refOf(entries[0]));
        if (gate && (await ask<GateAnswer>({ kind: "one", record: gate })) !== "anyway") return [];
      } else {
        const gates: GateRecord[] = [];
        for (const e of entries) {
          const g = await gateCheck(refOf(e));
          if (g) gates.push(g);
        }
        if (gates.length) {
          const answer = await ask<BulkGateAnswer>({ kind: "bulk", list: gates });
          if (answer === "cancel") return [];
          if (answer !== "anyway") entries = entries.filter((e) => !gates.some((g) => g.path === e.path));
        }
        if (entries.length === 0) return [];
      }
      const n = entries.length;
      stop = false;
      set({
        org: "working",
        orgPct: 0,
        orgError: "",
        orgResult: null,
        stopping: false,
        orgQueue: { running: true, index: 0, total: n, current: "", results: [] },
      });
      const done: string[] = [];
      try {
        for (let i = 0; i < n && !stop; i++) {
          const e = entries[i];
          const { path, title } = refOf(e);
          set({
            orgQueue: { ...s.orgQueue, index: i + 1, current: title },
            orgName: title,
            orgPath: path,
            orgChapters: e.chapters ?? 0,
          });
          const volumes = await organizeOne(path, title, (d, t) =>
            set({ orgPct: Math.round(((i + (t > 0 ? d / t : 0)) / n) * 100) }),
          );
          done.push(path);
          set({
            orgQueue: {
              ...s.orgQueue,
              results: [...s.orgQueue.results, { title, path, volumes: volumes.length, result: volumes, ok: true }],
            },
          });
        }
        const results = s.orgQueue.results;
        set({
          orgPct: 100,
          orgResult:
            results.length === 1
              ? results[0].result
              : results.map((r) => ({ series: true as const, title: r.title, volumes: r.volumes, file: r.path })),
          org: "done",
        });
        return done;
      } catch (e) {
        fail("organize selected failed:", e);
        return done;
      } finally {
        set({ orgQueue: { ...s.orgQueue, running: false, current: "" }, stopping: false });
      }
    },

    cancelOrganizeQueue() {
      stop = true;
      set({ stopping: true, orgQueue: { ...s.orgQueue, current: "Cancelling after current series…" } });
    },

    async undoOrganizeHistory(run: OrganizeRun) {
      if (!run.path || !run.files?.length) return;
      try {
        await deps.api.undoOrganize(run.path, run.files);
        setHistory(s.orgHistory.filter((r) => r.id !== run.id));
        markCandidate(run.path, false);
        set({ orgResult: null, org: "idle" });
      } catch (e) {
        set({ orgError: errorText(e) });
      }
    },

    async addCoversToSeries({ path, title }: { path: string; title?: string }): Promise<CoversAdded | null> {
      if (!path || s.coverBusy) return null;
      set({ coverBusy: path, orgError: "" });
      try {
        return await deps.api.addVolumeCovers(path, title || baseName(path));
      } catch (e) {
        set({ orgError: errorText(e) });
        return null;
      } finally {
        set({ coverBusy: "" });
      }
    },

    setOrgFormat(format: OrgFormat) {
      writeText(ORGANIZE_KEYS.format, format);
      set({ orgFormat: format });
    },
    setOrgNameTemplate(text: string) {
      writeText(ORGANIZE_KEYS.nameTemplate, effectiveTemplate(text));
      set({ orgNameTemplate: text });
    },
    setAddCovers(on: boolean) {
      writeText(ORGANIZE_KEYS.addCovers, on ? "1" : "0");
      set({ addCovers: on });
    },

    /** The answer to the incomplete-volume question on screen. */
    answerGate(answer: BulkGateAnswer) {
      const resolve = gateAnswer;
      gateAnswer = null;
      set({ gate: null });
      resolve?.(answer);
    },

    /** The catalogue changed (plans arrived): the current source's completeness is looked at again. */
    catalogueChanged: () => refreshCompleteness(),
    catalogue: () => deps.catalogue,
    libraryRoot: () => deps.libraryRoot(),
    folderExists: (path: string) => (deps.folderExists ? deps.folderExists(path) : Promise.resolve(true)),
  };
  return ops;
}

export { EMPTY_CATALOGUE };
