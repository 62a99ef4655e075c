// The release tracker's card for the Plugins view: what it does, whether it runs, and its switch.
import type { ReleaseTracker } from "./useReleaseTracker";

export const PANEL_DRIFT_DESCRIPTION =
  "Pagelin's built-in release tracker. Follow ongoing series in Discover and get a heads-up the moment new chapters or a new volume organization drop — no external app to install. It runs quietly in the background; sign in to sync your follows across devices.";

export const panelDriftTagline = (t: Pick<ReleaseTracker, "on" | "followCount">) =>
  t.on && t.followCount > 0 ? `Release tracker · following ${t.followCount}` : "Release tracker";

export function PanelDriftCard({ tracker }: { tracker: ReleaseTracker }) {
  return (
    <section className="pln-plugin-card" aria-labelledby="plugin-paneldrift-name">
      <h2 id="plugin-paneldrift-name">Panel Drift</h2>
      <p className="pln-dim">{panelDriftTagline(tracker)}</p>
      <p>{PANEL_DRIFT_DESCRIPTION}</p>
      <ul>
        <li>New-chapter and new-volume alerts for series you follow</li>
        <li>Auto-follows every series already in your library</li>
      </ul>
      <p className="pln-hint" role="status">
        {tracker.on
          ? "Watching your followed series for new chapters."
          : "Following and new-chapter alerts are paused."}
      </p>
      <button
        type="button"
        className={`pln-btn${tracker.on ? "" : " pln-btn-accent"}`}
        onClick={() => tracker.setOn(!tracker.on)}
      >
        {tracker.on ? "Turn off" : "Turn on"}
      </button>
    </section>
  );
}
