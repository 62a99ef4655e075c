// Volume plans, fetched lazily: a cache in the key-value store kept 14 days, one worker draining one queue
// in batches of 50 ids, a stop until restart after the daily limit, a minute's pause after other failures,
// and ids answered as missing remembered for this run. Every change is announced as `pagelin:catalog-plans`.
import { getPublic, detailOf } from "../account/client";
import { kvGet, kvPut } from "../store/kv";
import { KV_CATALOG_PLANS_KEY } from "../store/keys";
import { moduleState } from "../store/moduleState";
import { isRecord } from "../store/storage";
import { emitWindowEvent } from "../transport/windowEvents";
import { idOf, type CatalogueSeries, type PlanRow, type UpdatesFeed } from "./types";

export const PLAN_BATCH = 50;
export const PLAN_LIFETIME_MS = 336 * 3600_000;
export const PLAN_FAILURE_PAUSE_MS = 60_000;
export const PLAN_WRITE_DELAY_MS = 1500;
export const DEFAULT_LIMIT_TEXT = "Today's limit for volume info is used up. Try again tomorrow.";
const KV_PLANS = KV_CATALOG_PLANS_KEY;

export interface PlanEntry {
  plan: PlanRow[];
  at: number;
}

interface State {
  cache: Record<string, PlanEntry>;
  ready: Promise<void> | null;
  missing: Map<string, number>;
  loading: Set<string>;
  queue: string[];
  working: boolean;
  limit: string | null;
  failedAt: number;
  feed: UpdatesFeed["updates"];
  writeTimer: ReturnType<typeof setTimeout> | null;
}
let st: State;
moduleState(() => {
  if (st?.writeTimer) clearTimeout(st.writeTimer);
  st = {
    cache: {},
    ready: null,
    missing: new Map(),
    loading: new Set(),
    queue: [],
    working: false,
    limit: null,
    failedAt: -Infinity,
    feed: {},
    writeTimer: null,
  };
});

const announce = () => emitWindowEvent("pagelin:catalog-plans");

/** A stored plan: rows with a number and a list of chapter numbers. */
function planOf(v: unknown): PlanRow[] | null {
  if (!Array.isArray(v)) return null;
  const rows: PlanRow[] = [];
  for (const r of v) {
    if (!isRecord(r) || typeof r.n !== "number" || !Array.isArray(r.chapters)) continue;
    rows.push({ ...r, n: r.n, chapters: r.chapters.filter((c): c is number => typeof c === "number") } as PlanRow);
  }
  return rows;
}

/** The cache read from the key-value store, once after the front end starts. */
export function plansReady(): Promise<void> {
  st.ready ??= kvGet<unknown>(KV_PLANS)
    .then((stored) => {
      if (!isRecord(stored)) return;
      for (const [id, e] of Object.entries(stored)) {
        if (!isRecord(e) || typeof e.at !== "number") continue;
        const plan = planOf(e.plan);
        if (plan && !st.cache[id]) st.cache[id] = { plan, at: e.at };
      }
    })
    .catch(() => {});
  return st.ready;
}

function scheduleWrite(): void {
  if (st.writeTimer) clearTimeout(st.writeTimer);
  st.writeTimer = setTimeout(() => {
    st.writeTimer = null;
    kvPut(KV_PLANS, st.cache).catch(() => {}); // the plans then last until the front end restarts
  }, PLAN_WRITE_DELAY_MS);
}

/** Puts a plan in the cache unless one is there (the one-time move of the older combined key). */
export function seedPlan(id: string, plan: unknown, at: number): void {
  const rows = planOf(plan);
  if (!id || !rows || st.cache[id]) return;
  st.cache[id] = { plan: rows, at };
  scheduleWrite();
}

export const cachedPlan = (id: string): PlanRow[] | undefined => st.cache[id]?.plan;

/** The updates feed's plan dates: a plan older than its series' date is fetched again. */
export function setPlanFeed(updates: UpdatesFeed["updates"]): void {
  st.feed = updates;
}

const feedDate = (id: string) => {
  const t = Date.parse(st.feed[id]?.volumePlanUpdatedAt ?? "");
  return Number.isFinite(t) ? t : -Infinity;
};

function needsPlan(id: string, now: number): boolean {
  const entry = st.cache[id];
  if (!entry) {
    const missingAt = st.missing.get(id);
    return missingAt === undefined || now - missingAt >= PLAN_LIFETIME_MS;
  }
  return now - entry.at >= PLAN_LIFETIME_MS || feedDate(id) > entry.at;
}

/** Queues the ids that need a plan; the single worker fetches them. */
export async function requestPlans(ids: readonly unknown[]): Promise<void> {
  await plansReady();
  const now = Date.now();
  const wanted = [
    ...new Set(
      ids
        .map((v) => idOf({ id: v }))
        .filter((id) => id && !/^u\d+$/.test(id) && !st.loading.has(id) && needsPlan(id, now)),
    ),
  ];
  if (wanted.length === 0 || st.limit !== null || now - st.failedAt < PLAN_FAILURE_PAUSE_MS) return;
  for (const id of wanted) st.loading.add(id);
  st.queue.push(...wanted);
  announce();
  if (!st.working) void work(st);
}

/** Drains the queue of the state it started with: a restart's new state is never touched by an old worker. */
async function work(s: State): Promise<void> {
  s.working = true;
  try {
    while (s.queue.length > 0) {
      const batch = s.queue.splice(0, PLAN_BATCH);
      const ok = await fetchBatch(s, batch);
      for (const id of batch) s.loading.delete(id);
      if (s === st) announce();
      if (!ok) break;
    }
  } finally {
    for (const id of s.queue.splice(0)) s.loading.delete(id);
    s.working = false;
    if (s === st) announce();
  }
}

/** One request; false stops the worker. */
async function fetchBatch(s: State, ids: string[]): Promise<boolean> {
  let res: Response;
  try {
    res = await getPublic(`/api/catalog/plans?ids=${ids.map(encodeURIComponent).join(",")}`);
  } catch {
    s.failedAt = Date.now();
    return false;
  }
  if (res.status === 429) {
    s.limit = (await detailOf(res)) ?? DEFAULT_LIMIT_TEXT;
    return false;
  }
  const body: unknown = res.ok ? await res.json().catch(() => null) : null;
  if (!isRecord(body)) {
    s.failedAt = Date.now();
    return false;
  }
  const now = Date.now();
  if (isRecord(body.plans))
    for (const [id, plan] of Object.entries(body.plans)) {
      const rows = Array.isArray(plan) ? planOf(plan) : null;
      if (rows) s.cache[id] = { plan: rows, at: now };
    }
  if (Array.isArray(body.missing))
    for (const id of body.missing) {
      const key = idOf({ id });
      if (key) s.missing.set(key, now);
    }
  if (s === st) scheduleWrite();
  return true;
}

/** "" (a plan, or nothing pending), "loading", "limit" or "error", for the views' messages. */
export function planState(series: CatalogueSeries): "" | "loading" | "limit" | "error" {
  const id = idOf(series);
  if ((Array.isArray(series.volumePlan) && series.volumePlan.length > 0) || (id && st.cache[id])) return "";
  if (id && st.loading.has(id)) return "loading";
  if (st.limit !== null) return "limit";
  if (Date.now() - st.failedAt < PLAN_FAILURE_PAUSE_MS && !(id && st.missing.has(id))) return "error";
  return "";
}

export const planLimitMessage = () => st.limit ?? DEFAULT_LIMIT_TEXT;
export const planLimitReached = () => st.limit !== null;

/** Resolves once the id has no fetch under way (at once when it has none). */
export function planSettled(id: string): Promise<void> {
  if (!st.loading.has(id)) return Promise.resolve();
  return new Promise((done) => {
    const check = () => {
      if (st.loading.has(id)) return;
      window.removeEventListener("pagelin:catalog-plans", check);
      done();
    };
    window.addEventListener("pagelin:catalog-plans", check);
  });
}
