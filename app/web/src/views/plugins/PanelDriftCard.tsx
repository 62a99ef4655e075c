// The release tracker's card: what it does, whether it runs, and its switch.
import { useReleases } from "../../frameState/context";
import { PANEL_DRIFT, panelDriftTagline } from "../../releases/tracker";

export function PanelDriftTagline() {
  return <>{panelDriftTagline(useReleases())}</>;
}

export function PanelDriftCard() {
  const tracker = useReleases();
  return (
    <div className="pln-plugin-body">
      <p className="pln-hint">{PANEL_DRIFT.description}</p>
      <ul>
        {PANEL_DRIFT.features.map((f) => (
          <li key={f}>{f}</li>
        ))}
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
    </div>
  );
}
