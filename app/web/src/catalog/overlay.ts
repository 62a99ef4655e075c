// Approved community contributions over the catalogue: series that exist only through them, and fields of
// existing ones. The last valid overlay is kept, so contributions keep showing offline.
import { serviceFetch, serviceUrl } from "../account/client";
import { titleKeyOf } from "../library/titleKey";
import { CONTRIB_OVERLAY_KEY } from "../store/keys";
import { strings } from "../store/narrow";
import { isRecord, readJson, writeJson } from "../store/storage";
import { idOf, type CatalogueOverlay, type CatalogueSeries, type ContributedFields, type PlanRow } from "./types";

const validOverlay = (v: unknown): v is CatalogueOverlay => isRecord(v) && Array.isArray(v.added) && isRecord(v.edits);

export async function loadContribOverlay(): Promise<CatalogueOverlay | null> {
  try {
    const res = await serviceFetch(serviceUrl("/api/contrib/catalog"), {
      headers: { accept: "application/json" },
      cache: "no-store",
    });
    if (!res.ok) throw new Error(`http ${res.status}`);
    const body: unknown = await res.json();
    if (validOverlay(body)) {
      writeJson(CONTRIB_OVERLAY_KEY, body);
      return body;
    }
  } catch {
    /* the stored one below */
  }
  const stored = readJson(CONTRIB_OVERLAY_KEY);
  return validOverlay(stored) ? stored : null;
}

const text = (v: unknown) => (typeof v === "string" && v !== "" ? v : undefined);

/** The series with the contributed fields applied. */
export function applyFields(s: CatalogueSeries, f: ContributedFields | undefined): CatalogueSeries {
  if (!isRecord(f)) return s;
  const out: CatalogueSeries = { ...s };
  for (const k of ["title", "author", "description", "status", "coverImage"] as const) {
    const v = text(f[k]);
    if (v !== undefined) out[k] = v;
  }
  const alt = strings(f.altTitles);
  if (alt.length) out.altTitles = [...new Set([...strings(out.altTitles), ...alt])];
  const genres = strings(f.genres);
  if (genres.length) {
    out.genres = genres;
    out.genre = genres[0];
  }
  if (typeof f.chapters === "number" && Number.isFinite(f.chapters)) out.chaps = f.chapters;
  if (Array.isArray(out.volumePlan) && out.volumePlan.length > 0)
    out.volumePlan = extendPlan(out.volumePlan, f.volumes, f.volumePlan);
  return out;
}

/** Empty rows up to `volumes`, then each contributed row in place of the row with its number (keeping its
 *  size) or added; sorted by volume number. */
function extendPlan(plan: PlanRow[], volumes: unknown, rows: unknown): PlanRow[] {
  const byN = new Map(plan.map((r) => [r.n, r]));
  if (typeof volumes === "number" && Number.isFinite(volumes))
    for (let n = 1; n <= Math.min(volumes, 10_000); n++) if (!byN.has(n)) byN.set(n, { n, chapters: [] });
  if (Array.isArray(rows))
    for (const r of rows) {
      if (!isRecord(r) || typeof r.n !== "number" || !Array.isArray(r.chapters)) continue;
      const chapters = r.chapters.filter((c): c is number => typeof c === "number");
      const had = byN.get(r.n);
      byN.set(r.n, { n: r.n, chapters, ...(had?.sizeBytes !== undefined ? { sizeBytes: had.sizeBytes } : {}) });
    }
  return [...byN.values()].sort((a, b) => a.n - b.n);
}

/** The catalogue with the overlay's edits, and its additions whose titles the catalogue lacks appended. */
export function applyContribOverlay(
  list: readonly CatalogueSeries[],
  overlay: CatalogueOverlay | null,
): CatalogueSeries[] {
  if (!overlay || !validOverlay(overlay)) return [...list];
  const edits = overlay.edits;
  const out = list.map((s) => applyFields(s, edits[idOf(s)]));
  const keys = new Set(out.map((s) => titleKeyOf(s.title)).filter(Boolean));
  for (const a of overlay.added) {
    if (!isRecord(a)) continue;
    const id = idOf(a);
    const key = titleKeyOf(a.title);
    if (!id || !key || keys.has(key)) continue;
    keys.add(key);
    const base: CatalogueSeries = {
      id,
      title: String(a.title),
      contributed: true,
      contributor: typeof a.contributor === "string" ? a.contributor : undefined,
      genres: [],
      altTitles: [],
      volumePlan: [],
    };
    out.push(applyFields(applyFields(base, a), edits[id]));
  }
  return out;
}
