// The Tracking sheet: one series' entry on each active tracking site, with its editors and the link's actions.
import { useState } from "react";
import { ModalActions } from "../../controls/ModalActions";
import { ModalCard } from "../../controls/ModalCard";
import { adapters, isActive, useTrackingRev } from "../../tracking/store";
import type { TrackedSeries } from "../../tracking/types";
import { TrackerTab } from "./TrackerTab";
import "../plugins/trackers/trackers.css";

export function TrackingSheet({
  series,
  onClose,
  goPlugins,
}: {
  series: TrackedSeries;
  onClose: () => void;
  goPlugins?: () => void;
}) {
  useTrackingRev();
  const active = adapters().filter((a) => isActive(a.id));
  const [tab, setTab] = useState(active[0]?.id ?? null);
  const current = active.find((a) => a.id === tab) ?? active[0];
  return (
    <ModalCard className="pln-modal pln-trk-match" onClose={onClose}>
      {(titleId) => (
        <>
          <h2 id={titleId} className="pln-confirm-title">
            Tracking
          </h2>
          {current ? (
            <>
              <div role="tablist" className="pln-trk-filters">
                {active.map((a) => (
                  <button
                    key={a.id}
                    type="button"
                    role="tab"
                    aria-selected={a.id === current.id}
                    className={`pln-btn pln-small${a.id === current.id ? " pln-on" : ""}`}
                    onClick={() => setTab(a.id)}
                  >
                    {a.name}
                  </button>
                ))}
              </div>
              <div role="tabpanel" aria-label={current.name}>
                <TrackerTab key={current.id} a={current} series={series} />
              </div>
            </>
          ) : (
            <>
              <p className="pln-hint">
                Connect{" "}
                {adapters()
                  .filter((a) => a.configured)
                  .map((a) => a.name)
                  .join(", ")}{" "}
                to move your lists forward as you read.
              </p>
              {goPlugins && (
                <button
                  type="button"
                  className="pln-btn pln-btn-accent"
                  onClick={() => {
                    onClose();
                    goPlugins();
                  }}
                >
                  Connect a tracker in Plugins
                </button>
              )}
            </>
          )}
          <ModalActions onClose={onClose} />
        </>
      )}
    </ModalCard>
  );
}
