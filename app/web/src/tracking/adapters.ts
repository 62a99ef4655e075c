// The sites' adapters, in the trackers' order.
import { createAnilist } from "./anilist";
import { createKitsu } from "./kitsu";
import { createMal } from "./mal";
import { createMangaBaka } from "./mangabaka";
import { createMangaUpdates } from "./mangaupdates";
import { createShikimori } from "./shikimori";
import type { TrackerAdapter, TrackerContext } from "./types";

export const TRACKER_ADAPTERS: ((ctx: TrackerContext) => TrackerAdapter)[] = [
  (ctx) => createAnilist(ctx),
  (ctx) => createMal(ctx),
  (ctx) => createMangaBaka(ctx),
  (ctx) => createKitsu(ctx),
  (ctx) => createMangaUpdates(ctx),
  (ctx) => createShikimori(ctx),
];
