// Panel Drift, the release tracker: its switch, following, and the updates list. The switch is on exactly when
// its key holds "1"; absent means the user never chose, and the first sign-in turns it on.
import { requestJson } from "../account/client";
import { RELEASE_TRACKER_KEY } from "../store/keys";
import { readText, removeKey, writeText } from "../store/storage";
import { emitWindowEvent } from "../transport/windowEvents";
import { follows, setFollows } from "./follows";

export const trackerOn = () => readText(RELEASE_TRACKER_KEY) === "1";
export const trackerChosen = () => readText(RELEASE_TRACKER_KEY) !== null;

export function setReleaseTracker(on: boolean): void {
  writeText(RELEASE_TRACKER_KEY, on ? "1" : "0");
  emitWindowEvent("pagelin:paneldrift");
}

/** At sign-out: back to "never chose", so the next sign-in turns it on again. */
export function forgetReleaseTracker(): void {
  removeKey(RELEASE_TRACKER_KEY);
  emitWindowEvent("pagelin:paneldrift");
}

/** Sends the whole list when signed in; a failure waits for the next change. */
export function sendFollows(signedIn: boolean): void {
  if (signedIn)
    void requestJson("/api/follows", { method: "PUT", body: JSON.stringify({ ids: [...follows()] }) }).catch(() => {});
}

/** Adds the id when absent, removes it when present; answers the message and its kind. */
export function toggleFollow(
  id: unknown,
  title: string | undefined,
  signedIn: boolean,
): { message: string; kind: "success" | "info" } {
  const key = String(id);
  const name = title || "this series";
  const list = follows();
  const adding = !list.includes(key);
  setFollows(adding ? [...list, key] : list.filter((x) => x !== key));
  sendFollows(signedIn);
  if (!adding) return { message: `Stopped following “${name}”.`, kind: "info" };
  return {
    message: trackerOn()
      ? `Now following “${name}”. Panel Drift will alert you when new chapters drop.`
      : `Now following “${name}”. Turn on Panel Drift in Plugins to get new-chapter alerts.`,
    kind: "success",
  };
}

/** The Plugins card's texts. */
export const PANEL_DRIFT = {
  name: "Panel Drift",
  description:
    "Pagelin's built-in release tracker. Follow ongoing series in Discover and get a heads-up the moment new chapters or a new volume organization drop — no external app to install. It runs quietly in the background; sign in to sync your follows across devices.",
  features: [
    "New-chapter and new-volume alerts for series you follow",
    "Auto-follows every series already in your library",
  ],
};

export const panelDriftTagline = (t: { on: boolean; followCount: number }) =>
  t.on && t.followCount > 0 ? `Release tracker · following ${t.followCount}` : "Release tracker";
