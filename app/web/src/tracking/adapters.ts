// The sites' adapters, in the trackers' order; each site's adapter joins this list as it is built.
import { createAnilist } from "./anilist";
import { createKitsu } from "./kitsu";
import { createMangaBaka } from "./mangabaka";
import { createMangaUpdates } from "./mangaupdates";
import type { TrackerAdapter, TrackerContext } from "./types";

export const TRACKER_ADAPTERS: ((ctx: TrackerContext) => TrackerAdapter)[] = [
  (ctx) => createAnilist(ctx),
  (ctx) => createMangaBaka(ctx),
  (ctx) => createKitsu(ctx),
  (ctx) => createMangaUpdates(ctx),
];
