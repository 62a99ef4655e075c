// The sites' adapters, in the trackers' order; each site's adapter joins this list as it is built.
import { createMangaBaka } from "./mangabaka";
import type { TrackerAdapter, TrackerContext } from "./types";

export const TRACKER_ADAPTERS: ((ctx: TrackerContext) => TrackerAdapter)[] = [(ctx) => createMangaBaka(ctx)];
