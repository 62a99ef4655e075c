// Each site's adapter and its sign-in: the context an adapter is made with, connecting by the site's page,
// a token or a password, the first look at the account, and signing out.
import { useEffect } from "react";
import { openUrl } from "../api/shell";
import { trackerKey } from "../store/keys";
import { readJson, removeKey, writeJson } from "../store/storage";
import { loadAuth, removeAuth, saveAuth } from "./authStore";
import { refreshList } from "./storeList";
import { queueOf } from "./storeRecords";
import {
  adapter,
  adapters,
  changed,
  nameOf,
  patchState,
  readPrefs,
  rt,
  trackerState,
  useRuntimeRev,
  type Prefs,
} from "./storeRuntime";
import { cancelFlush, scheduleFlush } from "./storeSync";
import {
  TRACKER_IDS,
  TrackerError,
  type TrackerAdapter,
  type TrackerAuth,
  type TrackerContext,
  type TrackerId,
} from "./types";

export function setTrackerPrefs(id: TrackerId, prefs: Partial<Prefs>): void {
  const next = { ...readPrefs(id), ...prefs };
  writeJson(trackerKey(id, "prefs"), next);
  patchState(id, { prefs: next });
}

// ---- adapters and sign-in ----

/** Makes each site's adapter with its context and reads every stored sign-in. */
export function installAdapters(make: ((ctx: TrackerContext) => TrackerAdapter)[]): Promise<void> {
  for (const m of make) {
    let id: TrackerId | null = null;
    const ctx: TrackerContext = {
      getAuth: () => (id ? trackerState(id).auth : null),
      setAuth: (auth) => {
        if (!id) return;
        void saveAuth(id, auth);
        patchState(id, { auth });
      },
      openExternal: (url) => void openUrl(url).catch(() => window.open(url, "_blank", "noopener,noreferrer")),
      failed: (message) => id && patchState(id, { error: message, pending: false }),
      finishConnect: (auth) => (id ? finishConnect(id, auth) : Promise.resolve()),
      signedOut: (message, token) => {
        if (id && (token === undefined || trackerState(id).auth?.token === token)) signedOut(id, message);
      },
    };
    const a = m(ctx);
    id = a.id;
    rt.adapters.set(a.id, a);
  }
  rt.ready = Promise.all(
    adapters().map(async (a) => {
      const auth = await loadAuth(a.id).catch(() => null);
      if (auth) patchState(a.id, { auth });
    }),
  ).then(() => {});
  return rt.ready;
}

/**
 * The sites' adapters, loaded on first need: they are most of the tracking code and a run without a
 * signed-in site never uses them. Adapters already installed (a test's) are kept. It never rejects.
 */
export function loadTrackers(): Promise<void> {
  if (rt.adapters.size > 0) return rt.ready;
  const run = rt;
  run.loading ??= import("./adapters").then(
    async ({ TRACKER_ADAPTERS }) => {
      if (run !== rt || rt.adapters.size > 0) return;
      await installAdapters(TRACKER_ADAPTERS);
      changed();
    },
    // Left to be asked again; meanwhile no site is listed.
    (e: unknown) => {
      run.loading = null;
      console.warn("the tracker sites' code did not load:", e);
    },
  );
  // The start's sync waits on this before it looks for queued or connected sites.
  rt.ready = run.loading;
  return run.loading;
}

/** Whether this run needs the adapters at once: a site was signed in or has progress waiting to be sent. */
export const trackersNeededAtStart = () =>
  TRACKER_IDS.some((id) => readJson(trackerKey(id, "auth")) !== null || queueOf(id).length > 0);

/** The store's revision for a view, which loads the adapters the view lists. */
export function useTrackingRev(): number {
  useEffect(() => void loadTrackers(), []);
  return useRuntimeRev();
}

export function connectTracker(id: TrackerId): void {
  const a = adapter(id);
  if (!a) return;
  if (!a.configured) return patchState(id, { error: `${a.name} isn't set up in this build yet.` });
  patchState(id, { error: "", pending: true });
  a.connect?.();
}

async function viaForm(id: TrackerId, run: (a: TrackerAdapter) => Promise<void> | undefined): Promise<void> {
  const a = adapter(id);
  if (!a) return;
  patchState(id, { error: "" });
  try {
    await run(a);
  } catch (e) {
    const message = e instanceof Error && e.message ? e.message : `${a.name} didn't sign you in.`;
    patchState(id, { pending: false });
    throw new TrackerError(message, e instanceof TrackerError ? e.status : 0);
  }
}

export function connectWithToken(id: TrackerId, token: string): Promise<void> {
  const t = token.trim();
  if (!t) return Promise.reject(new TrackerError("Paste your token first."));
  return viaForm(id, (a) => a.connectWithToken?.(t));
}

export function connectWithPassword(id: TrackerId, login: { username: string; password: string }): Promise<void> {
  const username = login.username.trim();
  if (!username || !login.password) return Promise.reject(new TrackerError("Fill in both fields first."));
  return viaForm(id, (a) => a.connectWithPassword?.({ username, password: login.password }));
}

export async function finishConnect(id: TrackerId, auth: TrackerAuth): Promise<void> {
  patchState(id, { auth: { ...auth, user: null }, error: "", pending: true });
  try {
    const user = await adapter(id)!.me();
    const full = { ...auth, user };
    await saveAuth(id, full);
    patchState(id, { auth: full, pending: false });
    scheduleFlush(id, 2000);
    void refreshList(id, { force: true }).catch(() => {});
  } catch (e) {
    await removeAuth(id);
    patchState(id, {
      auth: null,
      pending: false,
      error: e instanceof Error && e.message ? e.message : `${nameOf(id)} didn't connect. Try again.`,
    });
  }
}

export function signedOut(id: TrackerId, message: string): void {
  void removeAuth(id);
  removeKey(trackerKey(id, "list"));
  cancelFlush(id);
  patchState(id, { auth: null, list: null, pending: false, error: message });
}

export const disconnectTracker = (id: TrackerId) => signedOut(id, "");

/** Offers a deep link to each site in turn; true when one took it as its sign-in's return. */
export function handleDeepLink(url: unknown): boolean {
  if (typeof url !== "string") return false;
  for (const a of adapters()) if (a.handleUrl?.(url)) return true;
  return false;
}

/** As `handleDeepLink`, with the adapters loaded first. */
export const offerDeepLink = (url: unknown): Promise<boolean> => loadTrackers().then(() => handleDeepLink(url));
