// The Manage dialog: a side list of "All sites" and every tracker with its state, and the chosen page.
import { useState } from "react";
import { ModalCard } from "../../../controls/ModalCard";
import { adapter, adapters, isConnected, useTrackingRev } from "../../../tracking/store";
import { keepsText, pillText, SIGN_IN_TEXT } from "../../../tracking/texts";
import type { TrackerAdapter, TrackerId } from "../../../tracking/types";
import { AccountSection } from "./AccountSection";
import { SeriesSection } from "./SeriesSection";
import { SyncSection } from "./SyncSection";
import "./trackers.css";

function AllSites({ pick }: { pick: (id: TrackerId) => void }) {
  return (
    <ul className="pln-trk-sites">
      {adapters().map((a) => (
        <li key={a.id}>
          <button type="button" className="pln-trk-site" onClick={() => pick(a.id)}>
            <SiteMark a={a} />
            <span>
              <strong>{a.name}</strong> <span className="pln-faint">{a.site}</span>
              <span className="pln-hint">Keeps {keepsText(a)}</span>
              <span className="pln-hint">{SIGN_IN_TEXT[a.login]}</span>
            </span>
          </button>
        </li>
      ))}
    </ul>
  );
}

export const SiteMark = ({ a }: { a: TrackerAdapter }) => (
  // A site whose colours are one (MyAnimeList's) gets its letter in white.
  <span
    className="pln-trk-mark"
    style={{ background: a.bg, color: a.color === a.bg ? "#fff" : a.color }}
    aria-hidden="true"
  >
    {a.name.slice(0, 1)}
  </span>
);

export function ManageTrackers({ initial, onClose }: { initial: TrackerId | "all"; onClose: () => void }) {
  useTrackingRev();
  const [page, setPage] = useState<TrackerId | "all">(initial);
  const all = adapters();
  const connected = all.filter((a) => isConnected(a.id)).length;
  const a = page === "all" ? null : adapter(page);
  return (
    <ModalCard className="pln-modal pln-trk-manage" onClose={onClose}>
      {(titleId) => (
        <>
          <header className="pln-trk-head">
            <div>
              <h2 id={titleId} className="pln-confirm-title">
                {connected ? "Manage trackers" : "Connect a tracker"}
              </h2>
              <p className="pln-hint">
                {connected
                  ? `${connected} of ${all.length} sites connected`
                  : `${all.length} sites you can track your reading with`}
              </p>
            </div>
            <button type="button" className="pln-btn pln-btn-ghost" onClick={onClose}>
              Close
            </button>
          </header>
          <div className="pln-trk-body">
            <nav className="pln-trk-side" aria-label="Tracking sites">
              <button
                type="button"
                className={`pln-trk-side-item${page === "all" ? " pln-on" : ""}`}
                aria-current={page === "all" ? "page" : undefined}
                onClick={() => setPage("all")}
              >
                All sites
              </button>
              {all.map((s) => (
                <button
                  key={s.id}
                  type="button"
                  className={`pln-trk-side-item${page === s.id ? " pln-on" : ""}`}
                  aria-current={page === s.id ? "page" : undefined}
                  onClick={() => setPage(s.id)}
                >
                  <SiteMark a={s} />
                  <span className="pln-trk-side-name">{s.name}</span>
                  <span className="pln-trk-pill" data-state={pillText(s)}>
                    {pillText(s)}
                  </span>
                </button>
              ))}
            </nav>
            <div className="pln-trk-page">
              {!a ? (
                <AllSites pick={setPage} />
              ) : (
                <>
                  <AccountSection key={a.id} a={a} />
                  {isConnected(a.id) && (
                    <>
                      <SyncSection a={a} />
                      <SeriesSection key={`s-${a.id}`} a={a} />
                    </>
                  )}
                </>
              )}
            </div>
          </div>
        </>
      )}
    </ModalCard>
  );
}
