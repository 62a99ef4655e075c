// The user's own plan corrections, kept by the download queue: chapters moved to another volume or dropped.
import { PLAN_OVERRIDES_KEY } from "../store/keys";
import { isRecord, readJson, writeJson } from "../store/storage";
import { emitWindowEvent } from "../transport/windowEvents";
import { idOf, type CatalogueSeries, type PlanRow } from "./types";

export interface PlanCorrection {
  add: Record<string, number>;
  drop: number[];
}

export function readCorrections(): Record<string, PlanCorrection> {
  const v = readJson(PLAN_OVERRIDES_KEY);
  if (!isRecord(v)) return {};
  const out: Record<string, PlanCorrection> = {};
  for (const [id, c] of Object.entries(v)) {
    if (!isRecord(c)) continue;
    const add: Record<string, number> = {};
    if (isRecord(c.add)) for (const [ch, vol] of Object.entries(c.add)) if (typeof vol === "number") add[ch] = vol;
    const drop = Array.isArray(c.drop) ? c.drop.filter((x): x is number => typeof x === "number") : [];
    out[id] = { add, drop };
  }
  return out;
}

/** The plan with the correction: moved and dropped chapters leave their volumes, moved ones join theirs
 *  (made when missing), empty volumes go; `catalogPlan` keeps the published plan. */
export function applyCorrection(s: CatalogueSeries, c: PlanCorrection | undefined): CatalogueSeries {
  const plan = Array.isArray(s.volumePlan) ? s.volumePlan : null;
  if (!plan || !c || (Object.keys(c.add).length === 0 && c.drop.length === 0)) return s;
  const moved = new Map(Object.entries(c.add).map(([ch, vol]) => [Number(ch), vol]));
  const leaving = new Set([...c.drop, ...moved.keys()]);
  const rows = new Map<number, PlanRow>();
  for (const r of plan) rows.set(r.n, { ...r, chapters: r.chapters.filter((ch) => !leaving.has(ch)) });
  for (const [ch, vol] of moved) {
    if (!Number.isFinite(ch)) continue;
    const row = rows.get(vol) ?? { n: vol, chapters: [] };
    row.chapters = [...row.chapters, ch];
    rows.set(vol, row);
  }
  const volumePlan = [...rows.values()]
    .filter((r) => r.chapters.length > 0)
    .map((r) => {
      const chapters = [...r.chapters].sort((a, b) => a - b);
      return r.count !== undefined ? { ...r, chapters, count: chapters.length } : { ...r, chapters };
    })
    .sort((a, b) => a.n - b.n);
  return { ...s, catalogPlan: plan, volumePlan, planEdited: leaving.size };
}

export const applyCorrections = (list: readonly CatalogueSeries[], all = readCorrections()) =>
  list.map((s) => applyCorrection(s, all[idOf(s)]));

/** Puts these chapters into a volume in the user's corrections (taking them out of any drop), stores them
 *  and tells the catalogue, which redraws the plans it gives. */
export function saveVolumeChapters(id: string, volume: number, chapters: readonly number[]): void {
  if (!id || !Number.isFinite(volume) || chapters.length === 0) return;
  const all = readCorrections();
  const c = all[id] ?? { add: {}, drop: [] };
  const moved = new Set(chapters);
  for (const ch of moved) c.add[String(ch)] = volume;
  all[id] = { add: c.add, drop: c.drop.filter((ch) => !moved.has(ch)) };
  writeJson(PLAN_OVERRIDES_KEY, all);
  emitWindowEvent("pagelin:planoverride", { id });
}
