// The catalogue as the views get it: the cached index at once, the fetched one when it comes (an empty or
// failed answer keeps the cache), with cached plans, the community overlay, thumbnail covers and the user's
// plan corrections applied in that order.
import { serviceFetch, serviceUrl } from "../account/client";
import { CATALOG_INDEX_KEY, OLD_CATALOG_KEY, OLD_CATALOG_TIME_KEY } from "../store/keys";
import { isRecord, readJson, removeKey, writeJson } from "../store/storage";
import { applyCorrections, readCorrections } from "./corrections";
import { thumbnailUrl } from "./covers";
import { applyContribOverlay } from "./overlay";
import { cachedPlan, PLAN_LIFETIME_MS, seedPlan } from "./plans";
import { idOf, type CatalogueOverlay, type CatalogueSeries } from "./types";

function withoutPlan(s: CatalogueSeries): CatalogueSeries {
  const rest = { ...s };
  delete rest.volumePlan;
  return rest;
}

const seriesList = (v: unknown): CatalogueSeries[] | null =>
  Array.isArray(v) ? (v.filter(isRecord) as CatalogueSeries[]) : null;

/** The older combined key, read once: plans into the plan cache (as if half their lifetime old, unless the
 *  cache has one), the series without them into the index key; both old keys go. */
export function moveOldCatalogue(now = Date.now()): void {
  const old = seriesList(readJson(OLD_CATALOG_KEY));
  if (old) {
    const index: CatalogueSeries[] = [];
    for (const s of old) {
      if (Array.isArray(s.volumePlan)) seedPlan(idOf(s), s.volumePlan, now - PLAN_LIFETIME_MS / 2);
      index.push(withoutPlan(s));
    }
    if (!seriesList(readJson(CATALOG_INDEX_KEY))?.length && index.length) writeJson(CATALOG_INDEX_KEY, index);
  }
  removeKey(OLD_CATALOG_KEY);
  removeKey(OLD_CATALOG_TIME_KEY);
}

export const cachedIndex = (): CatalogueSeries[] => seriesList(readJson(CATALOG_INDEX_KEY)) ?? [];

/** The fetched index when it is a list with series in it (then also stored); null otherwise. */
export async function fetchIndex(): Promise<CatalogueSeries[] | null> {
  try {
    const res = await serviceFetch(serviceUrl("/api/catalog/index"), {
      headers: { accept: "application/json" },
      cache: "no-store",
    });
    const list = res.ok ? seriesList(await res.json()) : null;
    if (!list || list.length === 0) return null;
    // Stored without plans: those live in the plan cache.
    writeJson(CATALOG_INDEX_KEY, list.map(withoutPlan));
    return list;
  } catch {
    return null;
  }
}

/** The list the views show. */
export function shownCatalogue(
  index: readonly CatalogueSeries[],
  overlay: CatalogueOverlay | null,
  corrections = readCorrections(),
): CatalogueSeries[] {
  const withPlans = index.map((s) => {
    const plan = cachedPlan(idOf(s));
    return plan ? { ...s, volumePlan: plan } : s;
  });
  const covered = applyContribOverlay(withPlans, overlay).map((s) =>
    typeof s.coverImage === "string" ? { ...s, coverImage: thumbnailUrl(s.coverImage) } : s,
  );
  return applyCorrections(covered, corrections);
}
