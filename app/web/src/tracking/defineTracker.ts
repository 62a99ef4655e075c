// A tracking site's adapter made from the site's own rules: what every site shares (paced requests, a refused
// stored sign-in signing out with the site's sentence, the sentences of a missing series or user, reading an
// entry as the media and the list entry, several entries one by one) is made here once.
import { createPacer } from "./pacer";
import { entriesOneByOne, type SiteRules } from "./siteRequest";
import {
  TrackerError,
  type TrackerAdapter,
  type TrackerAuth,
  type TrackerContext,
  type TrackerEntry,
  type TrackerListRow,
  type TrackerMedia,
} from "./types";

/** How a site's requests go. */
export interface SiteSetup extends Omit<SiteRules, "pacer" | "onRejectedStored"> {
  /** The least time between two requests. */
  gapMs: number;
  /** What the user reads when the site refuses the stored sign-in. */
  expired: string;
}

export interface TrackerKit {
  ctx: TrackerContext;
  name: string;
  rules: SiteRules;
  /** The signed-in user's id as text; fails with "Not signed in" without one. */
  userId: () => string;
  /** "… doesn't have that series anymore." (a 404). */
  missing: () => TrackerError;
  /** "… didn't say who you are." */
  noUser: () => TrackerError;
  /** "… didn't save that entry." */
  notSaved: () => TrackerError;
  /** A code-flow return's token request: the connect finished with it, or the user told why not. */
  finishSignIn: (got: Promise<Pick<TrackerAuth, "token" | "refresh" | "expiresAt">>) => void;
}

export function trackerKit(ctx: TrackerContext, setup: SiteSetup): TrackerKit {
  const { gapMs, expired, ...rules } = setup;
  const name = setup.name;
  return {
    ctx,
    name,
    rules: { ...rules, pacer: createPacer(gapMs), onRejectedStored: (token) => ctx.signedOut(expired, token) },
    userId() {
      const id = ctx.getAuth()?.user?.id;
      if (id === undefined || id === null || id === "") throw new TrackerError(`Not signed in to ${name}.`, 401);
      return String(id);
    },
    missing: () => new TrackerError(`${name} doesn't have that series anymore.`, 404),
    noUser: () => new TrackerError(`${name} didn't say who you are.`),
    notSaved: () => new TrackerError(`${name} didn't save that entry.`),
    finishSignIn(got) {
      void got
        .then((auth) => ctx.finishConnect({ ...auth, user: null }))
        .catch((e: unknown) => ctx.failed(e instanceof Error && e.message ? e.message : `${name} didn't sign you in.`));
    },
  };
}

type Entry = { media: TrackerMedia; entry: TrackerEntry | null };

/** The site's adapter but for its name (the kit's); `getEntry` may come as `lookupEntry` (the list entry alone,
 *  read after the media), and `getEntries` is one `getEntry` after the other unless the site reads several at
 *  once. */
export type TrackerParts = Omit<TrackerAdapter, "name" | "getEntry" | "getEntries"> &
  Partial<Pick<TrackerAdapter, "getEntries">> &
  ({ getEntry: TrackerAdapter["getEntry"] } | { lookupEntry: (id: string | number) => Promise<TrackerEntry | null> });

export function defineTracker(kit: TrackerKit, parts: TrackerParts): TrackerAdapter {
  const getEntry =
    "getEntry" in parts
      ? parts.getEntry
      : async (id: string | number): Promise<Entry> => {
          const media = await parts.getMedia(id);
          if (!media) throw kit.missing();
          return { media, entry: await parts.lookupEntry(id) };
        };
  const { lookupEntry: _lookup, ...rest } = parts as TrackerParts & { lookupEntry?: unknown };
  return {
    ...rest,
    name: kit.name,
    getEntry,
    getEntries: parts.getEntries ?? ((ids) => entriesOneByOne(ids, getEntry)),
  };
}

/** A list row of a media and its entry; `updatedAt` in epoch seconds. */
export const listRow = (media: TrackerMedia, entry: TrackerEntry, updatedAt: number): TrackerListRow => ({
  ...media,
  status: entry.status,
  progress: entry.progress,
  volumes: entry.volumes,
  mediaStatus: media.status,
  mediaVolumes: media.volumes,
  updatedAt,
  lists: [],
});

/** A date text as epoch seconds, 0 when it isn't one. */
export function epochSeconds(text: string): number {
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? Math.floor(ms / 1000) : 0;
}
