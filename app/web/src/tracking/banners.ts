// AniList's banner images for covers that come from AniList: asked once per media id while a request is out,
// and kept with their time so a later view draws them at once.
import { useEffect, useState } from "react";
import { ANILIST_BANNERS_KEY } from "../store/keys";
import { moduleState } from "../store/moduleState";
import { isRecord, readJson, writeJson } from "../store/storage";
import { adapter, anilistIdOf, loadTrackers } from "./store";

/** A banner, or the lack of one, is asked again after this long. */
export const BANNER_FRESH_MS = 14 * 86400_000;

type Cached = Record<string, { banner: string; at: number }>;
let inFlight: Map<number, Promise<string | null>>;
moduleState(() => {
  inFlight = new Map();
});

function readCache(): Cached {
  const v = readJson(ANILIST_BANNERS_KEY);
  if (!isRecord(v)) return {};
  const out: Cached = {};
  for (const [id, e] of Object.entries(v))
    if (isRecord(e) && typeof e.banner === "string" && typeof e.at === "number")
      out[id] = { banner: e.banner, at: e.at };
  return out;
}

/** The media's banner ("" for none); null when AniList could not say, which is not kept. */
export function bannerFor(id: number, now = Date.now()): Promise<string | null> {
  const kept = readCache()[id];
  if (kept && now - kept.at < BANNER_FRESH_MS) return Promise.resolve(kept.banner);
  const running = inFlight.get(id);
  if (running) return running;
  const run = loadTrackers()
    .then(() => {
      const ask = adapter("anilist")?.banner;
      return ask ? ask(id) : null;
    })
    .then((banner) => {
      if (banner === null) return null;
      writeJson(ANILIST_BANNERS_KEY, { ...readCache(), [id]: { banner, at: Date.now() } });
      return banner;
    })
    .catch(() => null)
    .finally(() => inFlight.delete(id));
  inFlight.set(id, run);
  return run;
}

/** Cover address → banner address, for the covers whose AniList media has a banner. */
export function useCoverBanners(covers: readonly (string | undefined)[]): Record<string, string> {
  const [banners, setBanners] = useState<Record<string, string>>({});
  const wanted = [...new Set(covers.filter((c): c is string => !!c && anilistIdOf(c) !== null))];
  const joined = wanted.join("\n");
  useEffect(() => {
    let live = true;
    for (const cover of joined ? joined.split("\n") : [])
      void bannerFor(anilistIdOf(cover)!).then((banner) => {
        if (live && banner) setBanners((b) => (b[cover] === banner ? b : { ...b, [cover]: banner }));
      });
    return () => {
      live = false;
    };
  }, [joined]);
  return banners;
}
