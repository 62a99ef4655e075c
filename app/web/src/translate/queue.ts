// Whole volumes translated in the background: jobs kept in local storage, run one at a time from the first,
// one page after another 120 ms apart, so a volume is in the history and the page cache before the reader
// gets there. A server that stops answering pauses the queue; any other failure skips its page.
import { useSyncExternalStore } from "react";
import { translatePageRequest, type TranslationArgs } from "../api/translate";
import { setKeepAwakeReason } from "../jobs/keepAwake";
import { logActivity } from "../notify/activity";
import { sendNotification } from "../notify/send";
import { translateDoneText, translateFailedText } from "../notify/texts";
import { LEARN_PLUGIN_KEY, TRANSLATE_KEYS, TRANSLATE_PLUGIN_KEY } from "../store/keys";
import { moduleState } from "../store/moduleState";
import { isRecord, readFlag, readJson, writeJson } from "../store/storage";
import { isDesktop } from "../transport/desktop";
import { errorText } from "../transport/errors";
import { languageName } from "./languages";
import { PLUGINS_CHANGED } from "./settings";

/** A page of a job: chapter index and page index. */
export type PagePair = [number, number];

export interface EnqueueSpec {
  /** The series path (else title) the pages are asked under. */
  series: string;
  title: string;
  label: string;
  cover: string;
  pages: PagePair[];
  args: TranslationArgs;
  rtl: boolean;
}

export interface TranslationJob extends EnqueueSpec {
  id: string;
  /** Positions in `pages` already done (translated or skipped). */
  done: number[];
  /** The first position to translate. */
  focus: number;
  queuedAt: number;
}

export interface QueueView {
  jobs: { id: string; label: string; title: string; done: number; total: number }[];
  /** Why the queue waits, empty while it runs. */
  paused: string;
  /** Finished job id → the position it had started from. */
  finished: Readonly<Record<string, number>>;
}

export const PAGE_GAP_MS = 120;
export const FINISHED_KEPT = 300;
export const PAUSE_LLM = "LM Studio isn't answering";
export const PAUSE_APPLE = "Apple's language pack isn't installed";
export const PAUSE_OFFLINE = "The built-in translator needs this language pair downloaded first";

let jobs!: TranslationJob[];
let finished!: Record<string, number>;
let paused!: string;
let loaded!: boolean;
let hosted!: boolean;
let running!: boolean;
let timer!: ReturnType<typeof setTimeout> | null;
/** Pages translated per job in this run: a job that skipped every page is not announced as translated. */
let translated!: Map<string, number>;
let view!: QueueView | null;
const subscribers = new Set<() => void>();
moduleState(() => {
  if (timer) clearTimeout(timer);
  jobs = [];
  finished = {};
  paused = "";
  loaded = false;
  hosted = false;
  running = false;
  timer = null;
  translated = new Map();
  view = null;
  subscribers.clear();
});

const engineName = (a: TranslationArgs) => ("llm" in a ? a.llm.model : a.offline ? "offline" : "apple");

/** The job's identity: the same series, pages, settings and direction always give the same id. */
export function translationJobId(series: string, pages: readonly PagePair[], args: TranslationArgs, rtl: boolean) {
  const first = pages[0] ?? [0, 0];
  const last = pages[pages.length - 1] ?? [0, 0];
  return [
    series,
    `${first[0]}:${first[1]}`,
    `${last[0]}:${last[1]}`,
    pages.length,
    `${args.source}>${args.target}`,
    engineName(args),
    rtl ? "rtl" : "ltr",
  ].join("|");
}

const isIndex = (n: unknown): n is number => typeof n === "number" && Number.isInteger(n) && n >= 0;
const text = (v: unknown) => (typeof v === "string" ? v : "");

function readArgs(v: unknown): TranslationArgs | null {
  if (!isRecord(v) || typeof v.source !== "string" || typeof v.target !== "string") return null;
  const glossary = (Array.isArray(v.glossary) ? v.glossary : [])
    .filter((e): e is Record<string, unknown> => isRecord(e) && typeof e.from === "string")
    .map((e) => ({ from: e.from as string, to: text(e.to) }));
  const base = { source: v.source, target: v.target, glossary };
  const llm = v.llm;
  if (isRecord(llm) && typeof llm.url === "string" && typeof llm.model === "string")
    return {
      ...base,
      llm: { url: llm.url, model: llm.model },
      sourceName: text(v.sourceName) || v.source,
      targetName: text(v.targetName) || v.target,
    };
  return { ...base, offline: v.offline !== false };
}

/** A stored job, or null when it cannot be run: no pages, or no settings to ask them with. */
function readJob(v: unknown): TranslationJob | null {
  if (!isRecord(v) || typeof v.series !== "string" || !v.series || !Array.isArray(v.pages)) return null;
  const pages = v.pages.filter(
    (p): p is PagePair => Array.isArray(p) && p.length === 2 && isIndex(p[0]) && isIndex(p[1]),
  );
  const args = readArgs(v.args);
  if (!pages.length || !args) return null;
  const rtl = v.rtl !== false;
  const done = Array.isArray(v.done) ? [...new Set(v.done.filter((d) => isIndex(d) && d < pages.length))] : [];
  return {
    id: translationJobId(v.series, pages, args, rtl),
    series: v.series,
    title: text(v.title),
    label: text(v.label),
    cover: text(v.cover),
    pages,
    args,
    rtl,
    done,
    focus: isIndex(v.focus) && v.focus < pages.length ? v.focus : 0,
    queuedAt: typeof v.queuedAt === "number" && Number.isFinite(v.queuedAt) ? v.queuedAt : 0,
  };
}

function load(): void {
  if (loaded) return;
  loaded = true;
  const stored = readJson(TRANSLATE_KEYS.queue);
  const seen = new Set<string>();
  jobs = [];
  for (const j of Array.isArray(stored) ? stored.map(readJob) : []) {
    if (j && !seen.has(j.id)) jobs.push(j);
    if (j) seen.add(j.id);
  }
  const f = readJson(TRANSLATE_KEYS.finished);
  finished = {};
  if (isRecord(f)) for (const [id, at] of Object.entries(f)) if (isIndex(at)) finished[id] = at;
}

const enabled = () => readFlag(TRANSLATE_PLUGIN_KEY, true) || readFlag(LEARN_PLUGIN_KEY, true);

function changed(): void {
  writeJson(TRANSLATE_KEYS.queue, jobs);
  writeJson(TRANSLATE_KEYS.finished, finished);
  view = null;
  setKeepAwakeReason("translate", hosted && enabled() && !paused && jobs.length > 0);
  for (const s of [...subscribers]) s();
}

/** The first position at or after the focus still to do; -1 when none is left. */
function nextPosition(job: TranslationJob): number {
  const done = new Set(job.done);
  for (let i = job.focus; i < job.pages.length; i++) if (!done.has(i)) return i;
  return -1;
}

function remember(id: string, focus: number): void {
  delete finished[id];
  finished[id] = focus;
  const ids = Object.keys(finished);
  for (const old of ids.slice(0, Math.max(0, ids.length - FINISHED_KEPT))) delete finished[old];
}

function finish(job: TranslationJob): void {
  jobs = jobs.filter((j) => j.id !== job.id);
  remember(job.id, job.focus);
  const pages = job.pages.length - job.focus;
  const language = languageName(job.args.target);
  // Unknown after a reload: the pages of an earlier run may have been translated.
  if (translated.get(job.id) !== 0) {
    const t = translateDoneText(job.title, job.label, language, pages);
    void sendNotification("translateDone", t.title, t.body);
    logActivity("translated", { title: job.title, label: job.label, pages, target: language, cover: job.cover });
  }
  translated.delete(job.id);
}

function pause(reason: string, job: TranslationJob | undefined): void {
  paused = reason;
  const title = job?.title ?? "";
  const t = translateFailedText(title, reason);
  void sendNotification("translateFailed", t.title, t.body);
  logActivity("translateFailed", { title, label: job?.label ?? "", error: `${reason} — paused` });
}

function pauseReason(error: string): string {
  if (error.includes("llmOffline")) return PAUSE_LLM;
  // Nothing can be translated until the pair is downloaded: waiting beats skipping every page.
  if (error.includes("offlineNotInstalled")) return PAUSE_OFFLINE;
  if (error.includes("notInstalled")) return PAUSE_APPLE;
  return "";
}

function pump(): void {
  if (running || timer || paused || !hosted || !isDesktop || !enabled()) return;
  let job = jobs[0];
  while (job && nextPosition(job) < 0) {
    finish(job);
    changed();
    job = jobs[0];
  }
  if (!job) return;
  const { id } = job;
  const at = nextPosition(job);
  const [chapterIndex, pageIndex] = job.pages[at];
  running = true;
  translatePageRequest({ path: job.series, chapterIndex, pageIndex, rtl: job.rtl, ...job.args }).then(
    () => settle(id, at, ""),
    (e) => settle(id, at, errorText(e) || "failed"),
  );
}

function settle(id: string, at: number, error: string): void {
  running = false;
  // The job may have been removed or changed meanwhile: it is found again by its id.
  const job = jobs.find((j) => j.id === id);
  const reason = error ? pauseReason(error) : "";
  if (reason) pause(reason, job);
  else if (job) {
    if (!job.done.includes(at)) job.done.push(at);
    if (!error) translated.set(id, (translated.get(id) ?? 0) + 1);
    else if (!translated.has(id)) translated.set(id, 0);
    if (nextPosition(job) < 0) finish(job);
  }
  changed();
  if (paused) return;
  timer = setTimeout(() => {
    timer = null;
    pump();
  }, PAGE_GAP_MS);
}

/**
 * Adds a job for these pages and wakes the queue; null when there are none. A job already queued only
 * moves its focus: to `focus` when `follow` (the reader's whole-volume switch, which also puts the job
 * first), else to the earlier of the two. A job that finished from the same or an earlier focus is not
 * added again.
 */
export function enqueueTranslation(spec: EnqueueSpec, opts: { focus?: number; follow?: boolean } = {}): string | null {
  load();
  if (!spec.pages.length) return null;
  const id = translationJobId(spec.series, spec.pages, spec.args, spec.rtl);
  const focus = Math.min(Math.max(0, Math.floor(opts.focus ?? 0)), spec.pages.length - 1);
  const queued = jobs.find((j) => j.id === id);
  if (queued) {
    const to = opts.follow ? focus : Math.min(queued.focus, focus);
    const front = opts.follow && jobs[0] !== queued;
    if (to === queued.focus && !front) return id;
    queued.focus = to;
    if (front) jobs = [queued, ...jobs.filter((j) => j !== queued)];
  } else {
    if (id in finished && finished[id] <= focus) return id;
    const job: TranslationJob = { ...spec, id, pages: [...spec.pages], done: [], focus, queuedAt: Date.now() };
    jobs = opts.follow ? [job, ...jobs] : [...jobs, job];
  }
  changed();
  pump();
  return id;
}

export function removeTranslationJob(id: string): void {
  load();
  if (!jobs.some((j) => j.id === id)) return;
  jobs = jobs.filter((j) => j.id !== id);
  translated.delete(id);
  changed();
}

export function resumeTranslationQueue(): void {
  if (!paused) return;
  paused = "";
  changed();
  pump();
}

function snapshot(): QueueView {
  load();
  view ??= {
    jobs: jobs.map((j) => ({ id: j.id, label: j.label, title: j.title, done: j.done.length, total: j.pages.length })),
    paused,
    finished: { ...finished },
  };
  return view;
}

function subscribe(cb: () => void): () => void {
  subscribers.add(cb);
  return () => subscribers.delete(cb);
}

/** The queue as the views see it, re-rendered on every change. */
export const useTranslationQueue = (): QueueView => useSyncExternalStore(subscribe, snapshot);

/** Starts running the stored queue; the root calls it once. A switch of the plug-ins wakes it again. */
export function hostTranslationQueue(): () => void {
  load();
  hosted = true;
  changed();
  pump();
  const wake = (e: StorageEvent | Event) => {
    if (e instanceof StorageEvent && e.key !== TRANSLATE_PLUGIN_KEY && e.key !== LEARN_PLUGIN_KEY) return;
    changed();
    pump();
  };
  window.addEventListener("storage", wake);
  window.addEventListener(PLUGINS_CHANGED, wake);
  return () => {
    hosted = false;
    window.removeEventListener("storage", wake);
    window.removeEventListener(PLUGINS_CHANGED, wake);
    changed();
  };
}

/** The line under a whole-volume switch: the job's progress, its end, or why the queue waits. */
export function volumeJobText(q: QueueView, id: string | null): string {
  if (!id) return "";
  const job = q.jobs.find((j) => j.id === id);
  if (!job) return id in q.finished ? "This volume is translated" : "";
  if (q.paused) return `Paused — ${q.paused}. Resume it in Notifications › Queue.`;
  return `Translating ahead · ${job.done}/${job.total} pages · keeps going if you close the reader`;
}
