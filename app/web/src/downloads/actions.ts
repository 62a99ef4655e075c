// The places outside the queue that ask it for downloads: the new chapters of an ongoing series (by hand from
// the bell, or by the automatic check), the series view's missing volumes and chapters, Organize's missing
// chapters, the reader's next volume and the reading room's volume. Each reports through toasts and leaves the
// queue as it was on failure.
import { betterSourceText, titleKey, type Found } from "./matching";
import { isPending, pad2, type DownloadSeries, type EnqueueRequest, type PlanEntry, type QueueEntry } from "./model";
import { planNewDownloads, seriesSignature } from "./newChapters";
import { isRecord, readJson, writeJson } from "../store/storage";
import { DOWNLOAD_KEYS } from "../store/keys";

type ToastKind = "info" | "success" | "error";

export interface ActionTools {
  connected(): Promise<boolean>;
  /** Whether the connected Suwayomi has a source to search; without this it is taken to have one. */
  hasSources?(): Promise<boolean>;
  find(what: DownloadSeries | string, compare?: boolean): Promise<Found | null>;
  /** The chapter numbers the source has for its series. */
  chapters(mangaId: number | string): Promise<number[]>;
  /** What the library holds of a series folder: its volumes and the chapter numbers it has. */
  owned(path: string, volumeArchives: boolean): Promise<{ volumes: number[]; chapters: number[] }>;
  /** The root's enqueue handler (its toast included). */
  enqueue(r: EnqueueRequest): string;
  /** The queue's own enqueue with the download settings, without a toast. */
  enqueueQuiet(r: EnqueueRequest): string;
  downloadRoot(): string;
  orgDefaults(): { format: string; nameTemplate: string | null };
  toast(text: string, kind: ToastKind, ms?: number, action?: { label: string; onClick: () => void }): void;
  openView(id: string): void;
  openDiscover(title: string): void;
  items(): QueueEntry[];
  catalogue(): DownloadSeries[];
}

/** A series of the library as these actions need it. */
export interface LibraryRef {
  title?: string;
  path?: string;
  volumeArchives?: boolean;
}

/** A folder path as the series name (its last component) and the folder it lies in. */
export function splitPath(path: string): { seriesName: string; libraryRoot: string } {
  const trimmed = path.replace(/[\\/]+$/, "");
  const cut = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  if (cut < 0) return { seriesName: trimmed, libraryRoot: "" };
  return { seriesName: trimmed.slice(cut + 1), libraryRoot: cut === 0 ? trimmed[0] : trimmed.slice(0, cut) };
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;
const plannedVolumes = (s: DownloadSeries | null | undefined) =>
  (Array.isArray(s?.volumePlan) ? s.volumePlan : []).filter((v) => Array.isArray(v?.chapters) && v.chapters.length > 0);
const errorText = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);

/** The catalogue series a library series stands for: the one with the same title key, else itself. */
export function catalogueFor(t: Pick<ActionTools, "catalogue">, lib: LibraryRef & DownloadSeries): DownloadSeries {
  const key = titleKey(lib.title ?? "");
  return (key && t.catalogue().find((s) => titleKey(s.title ?? "") === key)) || lib;
}

const isLive = (e: QueueEntry) => isPending(e.status);

// ---- new chapters -----------------------------------------------------------------------------------

/** Queues what is new of one series; the number of volumes and loose chapters queued, or "down". */
export async function queueNewChapters(
  t: ActionTools,
  series: DownloadSeries,
  lib: LibraryRef | null,
  completeOnly: boolean,
): Promise<number | "down"> {
  if (!(await t.connected().catch(() => false))) return "down";
  const found = await t.find(series);
  if (!found) return 0;
  const available = await t.chapters(found.series.id).catch(() => [] as number[]);
  const plan = plannedVolumes(series);
  let owned = { volumes: [] as number[], chapters: [] as number[] };
  if (lib?.path) {
    owned = await t.owned(lib.path, !!lib.volumeArchives);
    if (owned.volumes.length === 0 && owned.chapters.length === 0) return 0;
  }
  const next = planNewDownloads(plan, available, owned.volumes, owned.chapters, !!lib, completeOnly);
  const target = lib?.path ? splitPath(lib.path) : { seriesName: null, libraryRoot: t.downloadRoot() };
  const title = series.title ?? "";
  const common: EnqueueRequest = {
    series,
    mangaId: found.series.id,
    matchTitle: found.series.title,
    ...t.orgDefaults(),
    ...target,
  };
  if (next.complete.length > 0)
    t.enqueueQuiet({
      ...common,
      plan: next.complete,
      seriesTitle:
        next.complete.length === 1
          ? `${title} · Vol. ${pad2(next.complete[0].n)}`
          : `${title} · ${next.complete.length} new volumes`,
    });
  const loose = next.loose.reduce((n, v) => n + v.chapters.length, 0);
  if (loose > 0)
    t.enqueueQuiet({
      ...common,
      plan: next.loose,
      raw: true,
      seriesTitle: `${title} · ${plural(loose, "new chapter", "new chapters")}`,
    });
  return next.complete.length + loose;
}

export interface AutoCandidate {
  series: DownloadSeries;
  lib: LibraryRef | null;
  /** When the catalogue last saw new chapters of it. */
  updatedAt?: string;
}

interface Seen {
  sig: string;
  at: number;
}

function readSeen(): Record<string, Seen> {
  const v = readJson(DOWNLOAD_KEYS.autoFollowSeen);
  const out: Record<string, Seen> = {};
  if (!isRecord(v)) return out;
  for (const [id, s] of Object.entries(v))
    if (isRecord(s) && typeof s.sig === "string" && typeof s.at === "number") out[id] = { sig: s.sig, at: s.at };
  return out;
}

export function checkIntervalMs(): number {
  const hours = Number(localStorage.getItem(DOWNLOAD_KEYS.autoFollowCheckHours) ?? "");
  return (Number.isFinite(hours) && hours > 0 ? hours : 24) * 3600_000;
}

/** The candidates of the automatic check: ongoing library series matched in the catalogue, then followed
 *  ongoing series outside the library that were updated lately and are not queued. */
export function autoCandidates(
  catalogue: readonly DownloadSeries[],
  library: readonly (LibraryRef & { catalogId?: string | number })[],
  followed: readonly (string | number)[],
  updatedRecently: (id: string) => boolean,
  items: readonly QueueEntry[],
  updatedAt: (id: string) => string | undefined = () => undefined,
): AutoCandidate[] {
  const byId = new Map(catalogue.map((s) => [String(s.id), s]));
  const byKey = new Map(catalogue.map((s) => [titleKey(s.title ?? ""), s]));
  const out: AutoCandidate[] = [];
  const inLibrary = new Set<string>();
  for (const lib of library) {
    const s = (lib.catalogId !== undefined && byId.get(String(lib.catalogId))) || byKey.get(titleKey(lib.title ?? ""));
    if (!s) continue;
    inLibrary.add(String(s.id));
    if (s.status === "Ongoing") out.push({ series: s, lib, updatedAt: updatedAt(String(s.id)) });
  }
  const queued = new Set(items.filter(isLive).map((e) => String(e.series?.id ?? "")));
  for (const id of followed) {
    const s = byId.get(String(id));
    const key = String(id);
    if (s && s.status === "Ongoing" && !inLibrary.has(key) && updatedRecently(key) && !queued.has(key))
      out.push({ series: s, lib: null, updatedAt: updatedAt(key) });
  }
  return out;
}

/** The automatic check; one at a time. */
export class AutoCheck {
  private running = false;
  constructor(
    private t: ActionTools,
    private now: () => number = Date.now,
  ) {}

  async run(candidates: AutoCandidate[], completeOnly: boolean): Promise<void> {
    if (this.running) return;
    this.running = true;
    try {
      const seen = readSeen();
      const interval = checkIntervalMs();
      for (const c of candidates) {
        const id = String(c.series.id ?? "");
        if (!id) continue;
        const sig = seriesSignature({ ...c.series, chaptersUpdatedAt: c.updatedAt });
        const last = seen[id];
        const due = !last || last.sig !== sig || (c.lib !== null && this.now() - last.at >= interval);
        if (!due) continue;
        const key = titleKey(c.series.title ?? "");
        if (this.t.items().some((e) => isLive(e) && titleKey(e.series?.title || e.title) === key)) continue;
        let answer: number | "down" = 0;
        try {
          answer = await queueNewChapters(this.t, c.series, c.lib, completeOnly);
        } catch {
          /* tried again on the next change or interval */
        }
        if (answer === "down") break;
        seen[id] = { sig, at: this.now() };
        writeJson(DOWNLOAD_KEYS.autoFollowSeen, seen);
      }
    } finally {
      this.running = false;
    }
  }
}

// ---- the series view --------------------------------------------------------------------------------

/** What Organize asks for: the catalogue series, its incomplete volumes and those on disk, and its folder. */
export interface MissingForOrganize {
  series: Pick<DownloadSeries, "id" | "title" | "titleRomaji" | "altTitles" | "volumePlan">;
  partials: { n: number; missing: number[] }[];
  onDisk: { n: number }[];
  path: string;
}

export interface MissingChapter {
  n: number;
  vol: number;
  planned: boolean;
}

interface Listing {
  path: string;
  series: DownloadSeries;
  found: Found;
  chapters: MissingChapter[];
}

/** The series view's two actions; the missing-volumes one runs once at a time, and the chapter picker
 *  downloads from the listing it was last given. */
export class SeriesActions {
  private fetching = false;
  private listing: Listing | null = null;
  constructor(private t: ActionTools) {}

  /** False, after saying so and opening the Plugins view, when Suwayomi is not connected or has no source:
   *  no search could find the series then. */
  private async reach(what: string): Promise<boolean> {
    if (!(await this.t.connected().catch(() => false)))
      this.t.toast(`Connect Suwayomi (Plugins) to fetch the missing ${what}.`, "error");
    else if (this.t.hasSources && !(await this.t.hasSources().catch(() => true)))
      this.t.toast(
        `Suwayomi has no sources yet. Add one under Plugins › Suwayomi to fetch the missing ${what}.`,
        "info",
      );
    else return true;
    this.t.openView("plugins");
    return false;
  }

  private async findFor(series: DownloadSeries, title: string): Promise<Found | null> {
    const found = await this.t.find(series, true);
    if (!found) {
      this.t.toast(`Couldn't find “${title}” on your sources.`, "error");
      return null;
    }
    if (found.better) this.t.toast(betterSourceText(found, title), "info", 7000);
    return found;
  }

  async fetchMissingVolumes(lib: LibraryRef & DownloadSeries, numbers: number[]): Promise<void> {
    const series = catalogueFor(this.t, lib);
    const wanted = new Set(numbers);
    const plan = plannedVolumes(series).filter((v) => wanted.has(v.n));
    if (plan.length === 0 || !lib.path) {
      this.t.toast("Couldn't map the missing volumes to the catalog plan.", "error");
      return;
    }
    if (this.fetching) return;
    this.fetching = true;
    const title = series.title ?? lib.title ?? "";
    try {
      if (!(await this.reach("volumes"))) return;
      const found = await this.findFor(series, title);
      if (!found) return;
      this.t.enqueue({
        series,
        mangaId: found.series.id,
        matchTitle: found.series.title,
        seriesTitle: `${title} · ${plural(plan.length, "vol", "vols")}`,
        ...splitPath(lib.path),
        ...this.t.orgDefaults(),
        plan,
      });
      this.t.openView("downloads");
    } catch (e) {
      this.t.toast(errorText(e, "Couldn't start the download."), "error");
    } finally {
      this.fetching = false;
    }
  }

  /** Organize's missing chapters: the volumes it would pack, downloaded into the series' own folder so that the
   *  download packs them. True when queued. */
  async organizeMissing(r: MissingForOrganize, quiet: boolean): Promise<boolean> {
    const series: DownloadSeries = { ...r.series };
    const title = series.title ?? "";
    const wanted = new Set((r.onDisk.length > 0 ? r.onDisk : r.partials).map((v) => v.n));
    const plan = plannedVolumes(series).filter((v) => wanted.has(v.n));
    if (plan.length === 0 || !r.path) {
      this.t.toast(`Couldn't map the missing volumes of “${title}” to the catalog plan.`, "error");
      return false;
    }
    try {
      if (!(await this.reach("chapters"))) return false;
      const found = await this.t.find(series);
      if (!found) {
        this.t.toast(`Couldn't find “${title}” on your sources.`, "error");
        return false;
      }
      const missing = r.partials.reduce((n, v) => n + v.missing.length, 0);
      this.t.enqueueQuiet({
        series,
        mangaId: found.series.id,
        matchTitle: found.series.title,
        seriesTitle: `${title} · ${missing} missing ch + organize ${plural(plan.length, "vol", "vols")}`,
        ...splitPath(r.path),
        ...this.t.orgDefaults(),
        plan,
      });
      if (!quiet) this.t.openView("downloads");
      return true;
    } catch (e) {
      this.t.toast(errorText(e, "Couldn't start the download."), "error");
      return false;
    }
  }

  /** The chapters the source has that the folder lacks, each with the volume that holds it. */
  async listMissingChapters(
    lib: LibraryRef & DownloadSeries,
    owned: number[],
  ): Promise<{ chapters: MissingChapter[]; sourceTitle: string; source: string } | null> {
    const series = catalogueFor(this.t, lib);
    const title = series.title ?? lib.title ?? "";
    try {
      if (!(await this.reach("chapters"))) return null;
      const found = await this.findFor(series, title);
      if (!found) return null;
      const have = new Set(owned);
      const source = found.source.display_name || found.source.name || "";
      // A failed listing is not an empty one: that would read as having every chapter.
      const available = await this.t.chapters(found.series.id).catch(() => null);
      if (!available) {
        this.t.toast(`Couldn't get the chapter list of “${title}” from ${source || "the source"}.`, "error");
        return null;
      }
      const plan = plannedVolumes(series);
      const after = plan.length > 0 ? Math.max(...plan.map((v) => v.n)) + 1 : 1;
      const chapters = [...new Set(available.filter((c) => Number.isFinite(c) && !have.has(c)))]
        .sort((a, b) => a - b)
        .map((n) => {
          const v = plan.find((p) => p.chapters.includes(n));
          return { n, vol: v ? v.n : after, planned: !!v };
        });
      this.listing = { path: lib.path ?? "", series, found, chapters };
      return { chapters, sourceTitle: found.series.title, source };
    } catch (e) {
      this.t.toast(errorText(e, "Couldn't reach your sources."), "error");
      return null;
    }
  }

  downloadChapters(path: string, picked: number[]): void {
    const l = this.listing;
    if (!l || l.path !== path || !path) {
      this.t.toast("Couldn't start the download — open the picker again.", "error");
      return;
    }
    try {
      const want = new Set(picked);
      const groups = new Map<number, number[]>();
      for (const c of l.chapters) if (want.has(c.n)) groups.set(c.vol, [...(groups.get(c.vol) ?? []), c.n]);
      const plan: PlanEntry[] = [...groups]
        .sort((a, b) => a[0] - b[0])
        .map(([n, chapters]) => ({ n, chapters, count: chapters.length }));
      const count = plan.reduce((n, v) => n + v.chapters.length, 0);
      if (count === 0) return;
      this.t.enqueue({
        series: l.series,
        mangaId: l.found.series.id,
        matchTitle: l.found.series.title,
        seriesTitle: `${l.series.title ?? ""} · ${plural(count, "chapter", "chapters")}`,
        ...splitPath(path),
        ...this.t.orgDefaults(),
        plan,
        raw: true,
      });
      this.t.openView("downloads");
    } catch (e) {
      this.t.toast(errorText(e, "Couldn't start the download."), "error");
    }
  }
}

// ---- the reader and the reading room ----------------------------------------------------------------

/** The reader's offer at the end of what was downloaded: one at a time. It queues the volume, or only the
 *  chapters named (as loose chapters: part of a volume makes no volume), into the series' own folder when
 *  the library has it, and answers the queue entry's id. */
export class NextVolumeOffer {
  private busy = false;
  constructor(private t: ActionTools) {}

  async offer(
    series: DownloadSeries,
    n: number,
    o: { lib?: LibraryRef | null; chapters?: number[] } = {},
  ): Promise<string | null> {
    if (this.busy) return null;
    this.busy = true;
    const title = series.title ?? "";
    const toDiscover = () => {
      this.t.openDiscover(title);
      this.t.toast(`Open “${title}” in Discover to download Vol. ${n}.`, "info");
      return null;
    };
    try {
      const planned = plannedVolumes(series).find((v) => v.n === n);
      if (!planned || !(await this.t.connected())) return toDiscover();
      const found = await this.t.find(series);
      if (!found) return toDiscover();
      const want = o.chapters?.filter((c) => planned.chapters.includes(c)) ?? [];
      const entry = want.length > 0 ? { n, chapters: want, count: want.length } : planned;
      const path = o.lib?.path ?? "";
      return this.t.enqueue({
        series,
        mangaId: found.series.id,
        matchTitle: found.series.title,
        seriesTitle:
          want.length > 0
            ? `${title} · Vol. ${n} · ${plural(want.length, "chapter", "chapters")}`
            : `${title} · Vol. ${n}`,
        ...(path ? splitPath(path) : { libraryRoot: this.t.downloadRoot() }),
        ...this.t.orgDefaults(),
        plan: [entry],
        ...(want.length > 0 ? { raw: true } : {}),
      });
    } catch {
      return toDiscover();
    } finally {
      this.busy = false;
    }
  }
}

/** The number after the last volume marker of a label ("v", "vol", "volume"), else its last number. */
export function volumeOfLabel(label: string): number | null {
  const marked = [...label.matchAll(/(?:^|[^a-z0-9])(?:vol(?:ume)?\.?|v)\s*0*(\d+(?:\.\d+)?)/gi)];
  const m = marked.length > 0 ? marked[marked.length - 1][1] : [...label.matchAll(/\d+(?:\.\d+)?/g)].pop()?.[0];
  const n = m === undefined ? NaN : Number(m);
  return Number.isFinite(n) ? n : null;
}

export interface RoomVolume {
  series: string;
  label: string;
}

const sameSeries = (e: QueueEntry, title: string) => titleKey(e.series?.title || e.title) === titleKey(title);
const covers = (e: QueueEntry, n: number) => !e.plan || e.plan.some((p) => p.n === n);

/** The live queue entry of a series that covers a volume. */
export const liveVolumeEntry = (items: readonly QueueEntry[], title: string, n: number) =>
  items.find((e) => isLive(e) && sameSeries(e, title) && covers(e, n));

/** The reading room's request for a volume: an empty text on success, else what went wrong. */
export async function roomRequest(t: ActionTools, v: RoomVolume, desktop: boolean): Promise<string> {
  if (!desktop) return "Downloads work in the Pagelin app.";
  try {
    return await queueRoomVolume(t, v);
  } catch {
    return "Couldn't start the download.";
  }
}

async function queueRoomVolume(t: ActionTools, v: RoomVolume): Promise<string> {
  const key = titleKey(v.series);
  const series = t.catalogue().find((s) => titleKey(s.title ?? "") === key);
  if (!series) return `“${v.series}” isn't in the Pagelin catalog. Ask the host to send it.`;
  const n = volumeOfLabel(v.label);
  const entry = n === null ? undefined : plannedVolumes(series).find((p) => p.n === n);
  if (!entry) return `Couldn't tell which volume “${v.label || v.series}” is. Get it from Discover.`;
  if (liveVolumeEntry(t.items(), v.series, entry.n)) return "";
  if (!(await t.connected().catch(() => false))) return "Connect Suwayomi (Plugins) to download.";
  const title = series.title ?? v.series;
  const found = await t.find(series);
  if (!found) return `Couldn't find “${title}” on your sources.`;
  t.enqueue({
    series,
    mangaId: found.series.id,
    matchTitle: found.series.title,
    seriesTitle: `${title} · Vol. ${entry.n}`,
    libraryRoot: t.downloadRoot(),
    ...t.orgDefaults(),
    plan: [entry],
  });
  return "";
}

export type RoomState = { state: "downloading"; progress: number } | { state: "ready" } | { state: "missing" };

/** How far a volume the room asked about has come. */
export function roomState(
  items: QueueEntry[],
  progressOf: (id: string) => { phase: string; done: number; total: number } | null,
  v: RoomVolume,
  inLibrary: boolean,
): RoomState {
  const n = volumeOfLabel(v.label);
  const e = items.find((x) => isLive(x) && sameSeries(x, v.series) && (n === null || covers(x, n)));
  if (e) {
    const p = e.status === "active" ? progressOf(e.id) : null;
    const progress = !p ? 0 : p.phase === "download" ? (p.total > 0 ? p.done / p.total : 0) : 0.95;
    return { state: "downloading", progress };
  }
  return inLibrary ? { state: "ready" } : { state: "missing" };
}
