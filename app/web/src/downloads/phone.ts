// The phone's download requests and orders: requests taken every 10 s while the catalogue server runs and
// turned into queue entries (or refused with a reason the phone sees), orders about queued downloads, and the
// downloads board the phone reads: the queue's entries and the refused requests of the last 30 minutes.
import type { DownloadControl, DownloadReq, DownloadStatus } from "../api/remote";
import type { ControlTarget } from "../remote/controls";
import { titleKey } from "./matching";
import {
  chapterRunsLabel,
  isFinished,
  isPending,
  matchesRequest,
  pad2,
  planChapters,
  requestKey,
  singleVolume,
  type DownloadSeries,
  type EnqueueRequest,
  type PlanEntry,
  type QueueEntry,
} from "./model";
import type { DownloadQueue } from "./queue";

export const PHONE_MS = 10_000;
const REFUSAL_MS = 30 * 60_000;
const MAX_REFUSALS = 20;
const MAX_ATTEMPTS = 6;

export interface Refusal {
  id: string;
  vol: number | null;
  chapters: number[] | null;
  title: string;
  reason: string;
  at: number;
}

/** The refused requests: newest first, one per key, at most 20, for 30 minutes. */
export class Refusals {
  private list: Refusal[] = [];
  constructor(private now: () => number = Date.now) {}

  record(r: Pick<DownloadReq, "id" | "vol" | "chapters">, title: string, reason: string): void {
    const entry: Refusal = {
      id: r.id,
      vol: r.vol ?? null,
      chapters: r.chapters?.length ? r.chapters : null,
      title,
      reason,
      at: this.now(),
    };
    const key = requestKey(entry);
    this.list = [entry, ...this.list.filter((x) => requestKey(x) !== key)].slice(0, MAX_REFUSALS);
  }
  clear(c: DownloadControl): void {
    if (c.id === "*") this.list = [];
    else this.list = this.list.filter((x) => requestKey(x) !== requestKey(c));
  }
  current(): Refusal[] {
    const now = this.now();
    return this.list.filter((r) => now - r.at < REFUSAL_MS);
  }
}

/** The board: the queue's entries of catalogue series, then the refused requests. */
export function downloadsBoard(q: Pick<DownloadQueue, "items" | "progress">, refusals: Refusal[]): DownloadStatus[] {
  const rows: DownloadStatus[] = [];
  for (const e of q.items) {
    const id = e.series?.id === undefined || e.series?.id === null ? "" : String(e.series.id);
    if (!id) continue;
    const chapters = e.chapterPull ? planChapters(e.plan) : [];
    const p = q.progress.get(e.id);
    rows.push({
      id,
      title: e.title || e.series?.title || "",
      vol: chapters.length ? null : singleVolume(e),
      chapters: chapters.length ? chapters : null,
      status: e.status,
      progress: p && p.total ? Math.min(1, Math.max(0, (p.done || 0) / p.total)) : e.status === "done" ? 1 : 0,
      reason: e.status === "error" ? e.error : "",
    });
  }
  for (const r of refusals)
    rows.push({
      id: r.id,
      title: r.title,
      vol: r.vol,
      chapters: r.chapters,
      status: "rejected",
      progress: 0,
      reason: r.reason,
    });
  return rows;
}

export interface PhoneTools {
  take(): Promise<DownloadReq[]>;
  catalogue(): DownloadSeries[];
  /** The series with its volume plan, fetched first when it has none yet. */
  withPlan?(series: DownloadSeries): Promise<DownloadSeries>;
  connected(): Promise<boolean>;
  find(series: DownloadSeries): Promise<{ mangaId: number | string; matchTitle: string } | null>;
  /** The queue's enqueue with the download settings and the download folder. */
  enqueue(r: Omit<EnqueueRequest, "libraryRoot">): string;
  items(): QueueEntry[];
  refuse(r: DownloadReq, title: string, reason: string): void;
  toast(message: string): void;
}

interface Held {
  req: DownloadReq;
  attempts: number;
}

/** Whether the queue already answers the request, as it stands. */
function alreadyQueued(
  items: QueueEntry[],
  seriesTitle: string,
  label: string,
  chapters: number[],
  plan: PlanEntry | null,
  id: string,
) {
  const live = items.filter((e) => isPending(e.status) || e.status === "done");
  if (chapters.length) return live.some((e) => matchesRequest(e, { id, chapters }));
  const same = (e: QueueEntry) => titleKey(e.series?.title || e.title) === titleKey(seriesTitle);
  if (plan) return live.some((e) => same(e) && titleKey(e.title) === titleKey(label));
  return live.some(same);
}

/** The request loop. Requests held over live in one map by key, shared by passes that overlap, so none is
 *  lost or enqueued twice. */
export class PhoneRequests {
  private held = new Map<string, Held>();
  private busy = new Set<string>();
  constructor(private t: PhoneTools) {}

  async cycle(): Promise<void> {
    const fresh = await this.t.take().catch(() => [] as DownloadReq[]);
    for (const req of Array.isArray(fresh) ? fresh : []) {
      if (!req || typeof req.id !== "string" || !req.id) continue;
      this.held.set(requestKey(req), { req, attempts: 0 });
    }
    let down = false;
    for (const [key, h] of [...this.held]) {
      if (down || this.busy.has(key)) continue;
      this.busy.add(key);
      try {
        const outcome = await this.handle(h);
        if (outcome === "down") down = true;
        if (outcome !== "wait" && outcome !== "down" && this.held.get(key) === h) this.held.delete(key);
      } finally {
        this.busy.delete(key);
      }
    }
  }

  private async handle(h: Held): Promise<"done" | "wait" | "down"> {
    const r = h.req;
    const listed = this.t.catalogue().find((s) => String(s.id) === r.id);
    if (!listed) {
      this.t.refuse(r, r.title ?? "", "Not in the catalog on your PC");
      return "done";
    }
    const series = (await this.t.withPlan?.(listed).catch(() => listed)) ?? listed;
    const title = series.title ?? r.title ?? "";
    const chapters = [...new Set((r.chapters ?? []).map(Number).filter(Number.isFinite))].sort((a, b) => a - b);
    let planEntry: PlanEntry | null = null;
    if (!chapters.length && r.vol !== null && r.vol !== undefined) {
      planEntry = (series.volumePlan ?? []).find((v) => Number(v.n) === Number(r.vol)) ?? null;
      if (!planEntry) {
        this.t.refuse(
          r,
          `${title} · Vol.${pad2(Number(r.vol))}`,
          "This volume isn't in the catalog's plan on your PC yet",
        );
        return "done";
      }
    }
    const plan: PlanEntry[] | null = chapters.length
      ? [{ n: 0, chapters, count: chapters.length }]
      : planEntry
        ? [planEntry]
        : null;
    const label = chapters.length
      ? `${title} · ${chapterRunsLabel(chapters)}`
      : planEntry
        ? `${title} · Vol.${pad2(planEntry.n)}`
        : title;
    if (alreadyQueued(this.t.items(), title, label, chapters, planEntry, r.id)) return "done";
    const failed = (reason: string, toast: string): "done" | "wait" => {
      h.attempts++;
      if (h.attempts < MAX_ATTEMPTS) return "wait";
      this.t.toast(toast);
      this.t.refuse(r, label, reason);
      return "done";
    };
    try {
      if (!(await this.t.connected())) return "down";
      const found = await this.t.find(series);
      if (!found)
        return failed("Couldn't find it on your source", `Couldn't find “${label}” on your source — download skipped.`);
      this.t.enqueue({
        series,
        mangaId: found.mangaId,
        seriesTitle: label,
        matchTitle: found.matchTitle,
        plan,
        raw: chapters.length > 0,
      });
      this.t.toast(`Downloading “${label}” (requested from your phone)`);
      return "done";
    } catch {
      return failed("Couldn't start it on your PC", `Couldn't start “${label}” (requested from your phone).`);
    }
  }
}

/** The phone's orders about downloads; "cancel" of something not queued falls through to the remote jobs. */
export function downloadControls(q: DownloadQueue, refusals: Refusals, publish: () => void): ControlTarget {
  return (c) => {
    if (c.action === "clear") {
      for (const e of q.items) if (isFinished(e.status) && (c.id === "*" || matchesRequest(e, c))) q.remove(e.id);
      refusals.clear(c);
      publish();
      return true;
    }
    const matching = q.items.filter((e) => matchesRequest(e, c));
    const target = matching.find((e) => !isFinished(e.status)) ?? matching[0];
    if (!target) return false;
    if (c.action === "pause") q.pause(target.id);
    else if (c.action === "resume") q.resume(target.id);
    else if (c.action === "cancel") {
      if (target.status === "active") q.cancelActive();
      else q.remove(target.id);
    } else return false;
    return true;
  };
}
