// Reading progress and a fixed set of settings follow the account between installations. Two loops of the same shape: a debounced push with one request in flight (a change
// during it goes out with one follow-up), a pull at start, and a merge. Every failure is dropped; the next
// change or the window's unload sends again.
import { mergeIncoming, readProgress, type ProgressStore } from "../library/progress";
import { READER_SERIES_PREFIX, SYNCED_SETTING_KEYS } from "../store/keys";
import { moduleState } from "../store/moduleState";
import { isRecord, readText, writeText } from "../store/storage";
import { emitWindowEvent, onWindowEvent } from "../transport/windowEvents";
import { requestJson } from "./client";

export const PROGRESS_PUSH_MS = 4000;
export const SETTINGS_POLL_MS = 4000;
export const SETTINGS_PUSH_MS = 3000;
export const SETTINGS_REFETCH_MS = 60_000;

type Timer = ReturnType<typeof setTimeout> | null;
type Snapshot = Record<string, string>;

interface Loop {
  on: boolean;
  timer: Timer;
  inFlight: boolean;
  again: boolean;
  off: (() => void)[];
}
const loop = (): Loop => ({ on: false, timer: null, inFlight: false, again: false, off: [] });

let progress: Loop;
let settings: Loop & {
  poll: ReturnType<typeof setInterval> | null;
  baseline: Snapshot;
  signature: string;
  dirty: Set<string>;
  lastPull: number;
};
moduleState(() => {
  for (const l of [progress, settings]) if (l) stop(l);
  if (settings?.poll) clearInterval(settings.poll);
  progress = loop();
  settings = { ...loop(), poll: null, baseline: {}, signature: "", dirty: new Set(), lastPull: 0 };
});

function stop(l: Loop): void {
  l.on = false;
  if (l.timer) clearTimeout(l.timer);
  l.timer = null;
  l.again = false;
  for (const off of l.off.splice(0)) off();
}

function schedule(l: Loop, ms: number, push: () => Promise<void>): void {
  if (!l.on) return;
  if (l.timer) clearTimeout(l.timer);
  l.timer = setTimeout(() => {
    l.timer = null;
    void push();
  }, ms);
}

/** Runs `send` unless a request is in flight (then one more is wanted); the wanted one is scheduled after. */
async function singleFlight(l: Loop, send: () => Promise<void>, followUp: () => void): Promise<void> {
  if (l.inFlight) {
    l.again = true;
    return;
  }
  l.inFlight = true;
  try {
    await send();
  } catch {
    /* background work: the next trigger sends again */
  } finally {
    l.inFlight = false;
    if (l.again) {
      l.again = false;
      followUp();
    }
  }
}

// ---- progress ----

function mergeProgressAnswer(answer: unknown): void {
  if (progress.on && isRecord(answer) && "entries" in answer && mergeIncoming(answer.entries))
    emitWindowEvent("pagelin:progress-synced");
}

/** Entries of series keyed by title: another installation with other folders meets them by that key. */
const sharedEntries = (store: ProgressStore) =>
  Object.fromEntries(Object.entries(store).filter(([k]) => k.startsWith("t:")));

export function setProgressSync(on: boolean): void {
  if (on === progress.on) return;
  if (!on) return stop(progress);
  progress.on = true;
  progress.off.push(onWindowEvent("pagelin:progress-changed", scheduleProgressPush));
}

export function scheduleProgressPush(): void {
  schedule(progress, PROGRESS_PUSH_MS, pushProgress);
}

export function pushProgress(): Promise<void> {
  if (!progress.on) return Promise.resolve();
  return singleFlight(
    progress,
    async () => {
      const body = JSON.stringify({ entries: sharedEntries(readProgress()) });
      mergeProgressAnswer(await requestJson("/api/progress", { method: "PUT", body }));
    },
    scheduleProgressPush,
  );
}

export async function pullProgress(): Promise<void> {
  if (!progress.on) return;
  try {
    mergeProgressAnswer(await requestJson("/api/progress"));
  } catch {
    /* dropped: progress arrives again with the next push's answer */
  }
}

// ---- settings ----

export const isSyncedKey = (key: string) => SYNCED_SETTING_KEYS.includes(key) || key.startsWith(READER_SERIES_PREFIX);

/** Every synced key with a stored value; what storage can't give is left out. */
function snapshot(): Snapshot {
  const out: Snapshot = {};
  const keys = [...SYNCED_SETTING_KEYS];
  try {
    for (let i = 0; i < localStorage.length; i++) {
      const k = localStorage.key(i);
      if (k?.startsWith(READER_SERIES_PREFIX)) keys.push(k);
    }
  } catch {
    /* storage unavailable: the fixed keys only */
  }
  for (const k of keys) {
    const v = readText(k);
    if (v !== null) out[k] = v;
  }
  return out;
}

export const signatureOf = (s: Snapshot) =>
  Object.keys(s)
    .sort()
    .map((k) => `${k}=${s[k]}`)
    .join("|");

/** The new baseline and signature, after a pull or push that began from `base` and wrote `written`. A local
 *  change made while the request ran (not what the answer wrote) becomes dirty here, so it is not lost in
 *  the new baseline. */
function settle(base: Snapshot, written: Snapshot): void {
  const now = snapshot();
  const expected = { ...base, ...written };
  let grew = false;
  for (const k of new Set([...Object.keys(expected), ...Object.keys(now)]))
    if (now[k] !== expected[k] && !settings.dirty.has(k)) {
      settings.dirty.add(k);
      grew = true;
    }
  settings.baseline = now;
  settings.signature = signatureOf(now);
  if (Object.keys(written).length > 0) emitWindowEvent("pagelin:settings-synced");
  if (grew) scheduleSettingsPush();
}

/** Writes the received values of synced keys without a local change waiting (dirty, or changed since `base`
 *  was taken); answers what was written. */
function apply(received: Record<string, unknown> | null, base: Snapshot): Snapshot {
  const written: Snapshot = {};
  for (const [k, v] of Object.entries(received ?? {})) {
    if (typeof v !== "string" || !isSyncedKey(k) || settings.dirty.has(k)) continue;
    const mine = readText(k);
    if (mine === v || (mine ?? undefined) !== base[k]) continue;
    writeText(k, v);
    if (readText(k) === v) written[k] = v;
  }
  return written;
}

function checkSettings(): void {
  const now = snapshot();
  const signature = signatureOf(now);
  if (signature === settings.signature) return;
  settings.signature = signature;
  const before = settings.baseline;
  for (const k of new Set([...Object.keys(before), ...Object.keys(now)]))
    if (before[k] !== now[k]) settings.dirty.add(k);
  if (settings.dirty.size > 0) scheduleSettingsPush();
}

export function setSettingsSync(on: boolean): void {
  if (on === settings.on) return;
  if (!on) {
    stop(settings);
    if (settings.poll) clearInterval(settings.poll);
    settings.poll = null;
    settings.dirty.clear();
    return;
  }
  settings.on = true;
  settings.baseline = snapshot();
  settings.signature = signatureOf(settings.baseline);
  settings.dirty.clear();
  settings.poll = setInterval(checkSettings, SETTINGS_POLL_MS);
  const onUnload = () => void pushSettings();
  const onFocus = () => {
    if (Date.now() - settings.lastPull > SETTINGS_REFETCH_MS) void pullSettings();
  };
  window.addEventListener("beforeunload", onUnload);
  window.addEventListener("focus", onFocus);
  settings.off.push(
    () => window.removeEventListener("beforeunload", onUnload),
    () => window.removeEventListener("focus", onFocus),
  );
}

export function scheduleSettingsPush(): void {
  schedule(settings, SETTINGS_PUSH_MS, pushSettings);
}

const settingsOf = (answer: unknown): Record<string, unknown> | null =>
  isRecord(answer) && isRecord(answer.settings) ? answer.settings : null;

export async function pullSettings(): Promise<void> {
  if (!settings.on) return;
  settings.lastPull = Date.now();
  const base = snapshot();
  try {
    const answer = await requestJson("/api/settings");
    if (!settings.on) return;
    const received = settingsOf(answer);
    const at = isRecord(answer) && typeof answer.updatedAt === "number" ? answer.updatedAt : 0;
    if (received && Object.keys(received).length > 0 && at > 0) return settle(base, apply(received, base));
    // The account has no settings yet: this installation's go up.
    for (const k of Object.keys(snapshot())) settings.dirty.add(k);
    scheduleSettingsPush();
  } catch {
    /* dropped */
  }
}

export function pushSettings(): Promise<void> {
  if (!settings.on || settings.dirty.size === 0) return Promise.resolve();
  return singleFlight(
    settings,
    async () => {
      const sending = new Set(settings.dirty);
      let upload: Record<string, unknown>;
      try {
        upload = { ...(settingsOf(await requestJson("/api/settings")) ?? {}) };
      } catch {
        upload = {};
        for (const k of Object.keys(snapshot())) sending.add(k);
      }
      const local = snapshot();
      for (const k of sending) {
        if (k in local) upload[k] = local[k];
        else delete upload[k];
      }
      const answer = await requestJson("/api/settings", {
        method: "PUT",
        body: JSON.stringify({ settings: upload, updatedAt: Date.now() }),
      });
      // A key changed again while the request ran stays dirty: the follow-up push sends its new value.
      const after = snapshot();
      for (const k of sending) if (after[k] === local[k]) settings.dirty.delete(k);
      if (settings.on) settle(local, apply(settingsOf(answer), local));
    },
    scheduleSettingsPush,
  );
}

// ---- the root's reactions ----

/** A user signed in: both loops on, progress pulled then pushed, settings pulled. (The release tracker merges
 *  the follows on the same sign-in.) */
export function startAccountSync(): void {
  setProgressSync(true);
  void pullProgress().finally(scheduleProgressPush);
  setSettingsSync(true);
  void pullSettings();
}

/** Signed out: both loops off. Nothing local is deleted. */
export function stopAccountSync(): void {
  setProgressSync(false);
  setSettingsSync(false);
}
