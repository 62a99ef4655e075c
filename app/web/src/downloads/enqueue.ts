// Turning a request into queue entries: the series' plan with the user's corrections and its newest chapters,
// and the volumes assigned to another source series split off into requests of their own.
import { DOWNLOAD_KEYS } from "../store/keys";
import { isRecord, readJson } from "../store/storage";
import { volumesShort, type DownloadSeries, type EnqueueRequest, type PlanEntry } from "./model";

interface Override {
  add: Record<string, number>;
  drop: number[];
}

export function readOverride(v: unknown): Override | null {
  if (!isRecord(v)) return null;
  const add: Record<string, number> = {};
  if (isRecord(v.add)) for (const [c, n] of Object.entries(v.add)) if (Number.isFinite(Number(n))) add[c] = Number(n);
  const drop = Array.isArray(v.drop) ? v.drop.map(Number).filter(Number.isFinite) : [];
  return Object.keys(add).length === 0 && drop.length === 0 ? null : { add, drop };
}

const sorted = (xs: number[]) => [...new Set(xs)].sort((a, b) => a - b);

/** The plan with chapters moved and dropped: emptied volumes go, the rest sorted by number. */
export function applyOverride(plan: PlanEntry[], o: Override): PlanEntry[] {
  const moved = Object.entries(o.add).map(([c, n]) => [Number(c), n] as const);
  const away = new Set([...moved.map(([c]) => c), ...o.drop]);
  const out = plan.map((v) => ({ ...v, chapters: v.chapters.filter((c) => !away.has(c)) }));
  for (const [c, n] of moved) {
    let target = out.find((v) => v.n === n);
    if (!target) out.push((target = { n, chapters: [] }));
    target.chapters.push(c);
  }
  return out
    .map((v) => {
      const chapters = sorted(v.chapters);
      return v.count !== undefined ? { ...v, chapters, count: chapters.length } : { ...v, chapters };
    })
    .filter((v) => v.chapters.length > 0)
    .sort((a, b) => a.n - b.n);
}

/** The series' plan as a download takes it: corrections applied, chapters beyond the plan in its last volume. */
export function preparedPlan(series: DownloadSeries): PlanEntry[] | null {
  if (!Array.isArray(series.volumePlan)) return null;
  let plan: PlanEntry[] = series.volumePlan
    .filter((v) => isRecord(v) && Number.isFinite(Number(v.n)))
    .map((v) => ({
      ...v,
      n: Number(v.n),
      chapters: Array.isArray(v.chapters) ? v.chapters.map(Number).filter(Number.isFinite) : [],
    }));
  const overrides = readJson(DOWNLOAD_KEYS.planOverrides);
  const o = isRecord(overrides) && series.id !== undefined ? readOverride(overrides[String(series.id)]) : null;
  if (o) plan = applyOverride(plan, o);
  if (Array.isArray(series.planTail) && series.planTail.length > 0 && plan.length > 0) {
    const last = plan.reduce((a, b) => (b.n > a.n ? b : a));
    const chapters = sorted([...last.chapters, ...series.planTail.map(Number).filter(Number.isFinite)]);
    plan = plan.map((v) =>
      v === last ? { ...v, chapters, ...(v.count !== undefined ? { count: chapters.length } : {}) } : v,
    );
  }
  return plan;
}

interface Pick {
  sourceId?: string;
  sourceName?: string;
  mangaId: string | number;
  matchTitle?: string;
}

function volumeSources(seriesId: string | number | undefined): Record<string, Pick> {
  const all = readJson(DOWNLOAD_KEYS.volumeSources);
  if (seriesId === undefined || !isRecord(all) || !isRecord(all[String(seriesId)])) return {};
  const out: Record<string, Pick> = {};
  for (const [n, p] of Object.entries(all[String(seriesId)] as Record<string, unknown>))
    if (isRecord(p) && (typeof p.mangaId === "number" || typeof p.mangaId === "string"))
      out[n] = {
        mangaId: p.mangaId,
        sourceId: typeof p.sourceId === "string" ? p.sourceId : undefined,
        sourceName: typeof p.sourceName === "string" ? p.sourceName : undefined,
        matchTitle: typeof p.matchTitle === "string" ? p.matchTitle : undefined,
      };
  return out;
}

/** The requests a request becomes: itself, or its volumes on the chosen series and one request for each other
 *  source series some of its volumes are assigned to. */
export function splitRequest(r: EnqueueRequest): EnqueueRequest[] {
  if (r.raw || !r.series) return [r];
  const prepared = preparedPlan(r.series);
  const requested = r.plan ? r.plan.map((p) => prepared?.find((q) => q.n === Number(p.n)) ?? p) : null;
  const volumes = requested ?? prepared ?? [];
  const picks = volumeSources(r.series.id);
  const apart = new Map<string, { pick: Pick; plan: PlanEntry[] }>();
  const kept: PlanEntry[] = [];
  for (const v of volumes) {
    const pick = picks[String(v.n)];
    if (pick && String(pick.mangaId) !== String(r.mangaId)) {
      const key = String(pick.mangaId);
      if (!apart.has(key)) apart.set(key, { pick, plan: [] });
      apart.get(key)!.plan.push(v);
    } else kept.push(v);
  }
  if (apart.size === 0) return [{ ...r, plan: requested }];
  const title = r.series.title || r.seriesTitle || "Series";
  const out: EnqueueRequest[] = kept.length > 0 ? [{ ...r, plan: kept }] : [];
  for (const { pick, plan } of apart.values())
    out.push({
      ...r,
      mangaId: pick.mangaId,
      matchTitle: pick.matchTitle ?? "",
      seriesTitle: `${title} · ${volumesShort(plan.map((p) => p.n))}${pick.sourceName ? ` from ${pick.sourceName}` : ""}`,
      plan,
    });
  return out;
}
