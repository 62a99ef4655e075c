// Cover addresses: the small forms lists show, and the per-volume covers of the product's cover service, of
// which a series' first serves when the catalogue has no cover. First-cover lookups run at most 3 at a time.
import { getPublic } from "../account/client";
import { moduleState } from "../store/moduleState";
import { isRecord } from "../store/storage";
import { SITE_ORIGIN } from "../transport/site";
import { idOf, type CatalogueSeries } from "./types";

const MANGADEX_COVERS = "uploads.mangadex.org";
const ANILIST_IMAGES = "s4.anilist.co";

function parse(url: string): URL | null {
  try {
    return new URL(url);
  } catch {
    return null;
  }
}

/** A MangaDex cover pointed at its 256-pixel variant, also inside the product site's image proxy (its `url`
 *  parameter); any other address as it is. */
export function thumbnailUrl(url: string): string {
  const u = parse(url);
  if (!u) return url;
  if (u.hostname === MANGADEX_COVERS && u.pathname.startsWith("/covers/")) {
    if (u.pathname.endsWith(".256.jpg")) return url;
    u.pathname = u.pathname.endsWith(".512.jpg") ? `${u.pathname.slice(0, -8)}.256.jpg` : `${u.pathname}.256.jpg`;
    return u.toString();
  }
  const inner = u.origin === SITE_ORIGIN ? u.searchParams.get("url") : null;
  if (inner) {
    const small = thumbnailUrl(inner);
    if (small !== inner) {
      u.searchParams.set("url", small);
      return u.toString();
    }
  }
  return url;
}

/** An AniList cover in its medium size, for list rows. */
export function mediumCover(url: string): string {
  const u = parse(url);
  if (!u || u.hostname !== ANILIST_IMAGES) return url;
  return url.replace(/(\/media\/manga\/cover\/)(extraLarge|large)\//, "$1medium/");
}

/** Volume number → cover address, from the cover service; empty when it matched nothing or failed. */
export async function fetchVolumeCovers(series: CatalogueSeries): Promise<Record<string, string>> {
  const count = series.vols || series.volumePlan?.length || 1;
  const q = new URLSearchParams({
    seriesId: idOf(series),
    title: series.title ?? "",
    vols: String(count),
    thumb: "256",
  });
  try {
    const res = await getPublic(`/api/covers?${q}`);
    if (!res.ok) return {};
    const body: unknown = await res.json();
    if (!isRecord(body) || body.matched !== true || !isRecord(body.covers)) return {};
    const out: Record<string, string> = {};
    for (const [n, path] of Object.entries(body.covers))
      if (typeof path === "string" && path.startsWith("/")) out[n] = SITE_ORIGIN + path;
    return out;
  } catch {
    return {};
  }
}

const FIRST_COVER_AT_ONCE = 3;
let firstCovers: Map<string, Promise<string | null>>;
let running: number;
let waiting: (() => void)[];
moduleState(() => {
  firstCovers = new Map();
  running = 0;
  waiting = [];
});

async function slot<T>(work: () => Promise<T>): Promise<T> {
  if (running >= FIRST_COVER_AT_ONCE) await new Promise<void>((go) => waiting.push(go));
  running++;
  try {
    return await work();
  } finally {
    running--;
    waiting.shift()?.();
  }
}

/** The cover of the series' lowest volume that has one, asked once per series while the front end runs. */
export function firstCover(series: CatalogueSeries): Promise<string | null> {
  const id = idOf(series) || `t:${series.title ?? ""}`;
  let p = firstCovers.get(id);
  if (!p) {
    p = slot(async () => {
      let best: [number, string] | null = null;
      for (const [n, url] of Object.entries(await fetchVolumeCovers(series))) {
        const v = Number(n);
        if (Number.isFinite(v) && (!best || v < best[0])) best = [v, url];
      }
      return best?.[1] ?? null;
    });
    firstCovers.set(id, p);
  }
  return p;
}
