// The list trackers' card: what they do, the connected sites with their state, the Manage dialog and the
// switch for every site at once.
import { useState } from "react";
import { adapters, isConnected, setTrackingOn, trackerState, trackingOn, useTrackingRev } from "../../tracking/store";
import { cardStateText } from "../../tracking/texts";
import type { TrackerId } from "../../tracking/types";
import { ManageTrackers } from "./trackers/ManageTrackers";

const INFO =
  "Connect your tracking sites and what you read in Pagelin moves your lists there forward: chapters and volumes read, Reading when you start, Completed when you finish a finished series. Progress there never goes down from here, and series you already completed are left alone. Each series is matched automatically on every site; check or change the matches in Manage, or from Tracking in a series' ⋯ menu. Your sign-ins stay on this computer.";

const connectedSites = () => adapters().filter((a) => isConnected(a.id));

export function TrackingTagline() {
  useTrackingRev();
  const names = connectedSites().map((a) => a.name);
  return <>{names.length ? `Reading tracker · ${names.join(", ")}` : "Reading tracker"}</>;
}

export function TrackingCard() {
  useTrackingRev();
  const [open, setOpen] = useState<TrackerId | "all" | null>(null);
  const connected = connectedSites();
  const on = trackingOn();
  return (
    <div className="pln-plugin-body">
      <p className="pln-hint">{INFO}</p>
      {connected.length > 0 && (
        <ul className="pln-trk-connected">
          {connected.map((a) => (
            <li key={a.id}>
              <span className="pln-trk-dot" style={{ background: a.color }} aria-hidden="true" />
              <strong>{a.name}</strong> {trackerState(a.id).auth?.user?.name}
              <span className="pln-faint">{cardStateText(a)}</span>
            </li>
          ))}
        </ul>
      )}
      <div className="pln-trk-actions">
        <button type="button" className="pln-btn pln-btn-accent" onClick={() => setOpen(connected[0]?.id ?? "all")}>
          {connected.length ? "Manage…" : "Connect a tracker…"}
        </button>
        <button type="button" className="pln-btn" onClick={() => setOpen("all")}>
          Add a site…
        </button>
        <button type="button" className="pln-btn" onClick={() => setTrackingOn(!on)}>
          {on ? "Turn off" : "Turn on"}
        </button>
      </div>
      {open && <ManageTrackers initial={open} onClose={() => setOpen(null)} />}
    </div>
  );
}
