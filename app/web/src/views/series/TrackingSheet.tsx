// The Tracking sheet: one series' entry on each active tracking site, with its editors and the link's actions.
import { useEffect, useState } from "react";
import { openUrl } from "../../api/shell";
import { ModalActions } from "../../controls/ModalActions";
import { ModalCard } from "../../controls/ModalCard";
import { scoreSteps, scoreText, nearestStep, statusChange } from "../../tracking/sheet";
import {
  adapters,
  clearLink,
  getTrackerEntry,
  isActive,
  lookupTrackerId,
  removeTrackerEntry,
  saveTrackerEntry,
  setLink,
  trackerSeriesState,
  trackerState,
  useTrackingRev,
} from "../../tracking/store";
import {
  LIST_STATUS_LABELS,
  type EntryChange,
  type ListStatus,
  type SiteDate,
  type TrackedSeries,
  type TrackerAdapter,
  type TrackerEntry,
  type TrackerMedia,
} from "../../tracking/types";
import { MatchDialog } from "../shared/MatchDialog";
import "../plugins/trackers/trackers.css";

const RELEASE: Record<string, string> = {
  releasing: "Releasing",
  finished: "Finished",
  upcoming: "Not yet released",
  cancelled: "Cancelled",
  hiatus: "On hiatus",
};
const SAVED_MS = 1600;
const open = (url: string) => void openUrl(url).catch(() => window.open(url, "_blank", "noopener,noreferrer"));
const dateValue = (d: SiteDate | null) =>
  d?.year ? `${d.year}-${String(d.month ?? 1).padStart(2, "0")}-${String(d.day ?? 1).padStart(2, "0")}` : "";
const dateOf = (v: string): SiteDate => {
  const [year, month, day] = v.split("-").map(Number);
  return { year: year || null, month: month || null, day: day || null };
};
const failure = (a: TrackerAdapter, e: unknown) =>
  e instanceof Error && e.message ? e.message : `${a.name} didn't answer.`;

type Loaded = { media: TrackerMedia; entry: TrackerEntry | null };

function Count({
  label,
  value,
  max,
  onChange,
}: {
  label: string;
  value: number;
  max: number;
  onChange: (n: number) => void;
}) {
  const top = max > 0 ? max : 99999;
  // Typing is kept as a draft and saved once, when the field is left or Enter is pressed.
  const [draft, setDraft] = useState<string | null>(null);
  const set = (n: number) => {
    setDraft(null);
    const next = Math.min(top, Math.max(0, Math.floor(n) || 0));
    if (next !== value) onChange(next);
  };
  return (
    <div className="pln-trk-count">
      <span>{label}</span>
      <button
        type="button"
        className="pln-btn pln-small"
        aria-label={`Fewer ${label.toLowerCase()}`}
        onClick={() => set(value - 1)}
      >
        −
      </button>
      <input
        className="pln-input"
        type="number"
        aria-label={label}
        min={0}
        max={top}
        value={draft ?? value}
        onChange={(e) => setDraft(e.target.value)}
        onBlur={() => draft !== null && set(Number(draft))}
        onKeyDown={(e) => e.key === "Enter" && draft !== null && set(Number(draft))}
      />
      <button
        type="button"
        className="pln-btn pln-small"
        aria-label={`More ${label.toLowerCase()}`}
        onClick={() => set(value + 1)}
      >
        +
      </button>
      <span className="pln-faint">/ {max > 0 ? max : "?"}</span>
    </div>
  );
}

function TrackerTab({ a, series }: { a: TrackerAdapter; series: TrackedSeries }) {
  useTrackingRev();
  const link = trackerSeriesState(a.id, series).link;
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [state, setState] = useState<"finding" | "loading" | "ready" | "none" | "error">("finding");
  const [error, setError] = useState("");
  const [note, setNote] = useState("");
  const [matching, setMatching] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [again, setAgain] = useState(0);
  const off = link?.how === "off";
  const linkId = link?.id ?? null;
  useEffect(() => {
    if (off) return;
    let live = true;
    void (async () => {
      setState("finding");
      const mediaId = linkId ?? (await lookupTrackerId(a.id, series));
      if (!live) return;
      if (mediaId === null || mediaId === undefined) return setState("none");
      setState("loading");
      try {
        const got = await getTrackerEntry(a.id, mediaId);
        if (!live) return;
        setLoaded(got);
        setState("ready");
      } catch (e) {
        if (!live) return;
        setError(failure(a, e));
        setState("error");
      }
    })();
    return () => {
      live = false;
    };
    // The series is the tab's own; a new link or a retry loads again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [a, off, linkId, again]);
  useEffect(() => {
    if (!note.startsWith("Saved")) return;
    const t = setTimeout(() => setNote(""), SAVED_MS);
    return () => clearTimeout(t);
  }, [note]);

  const save = async (change: EntryChange) => {
    if (!loaded) return;
    setNote("Saving…");
    try {
      const entry = await saveTrackerEntry(a.id, series, loaded.media, loaded.entry, change);
      setLoaded({ ...loaded, entry });
      setNote(`Saved to ${a.name}`);
    } catch (e) {
      setNote(failure(a, e));
    }
  };
  const remove = async () => {
    if (!loaded) return;
    setConfirming(false);
    setNote("Saving…");
    try {
      await removeTrackerEntry(a.id, series, loaded.media, loaded.entry);
      setLoaded({ ...loaded, entry: null });
      setNote(`Saved to ${a.name}`);
    } catch (e) {
      setNote(failure(a, e));
    }
  };
  const match = matching && <MatchDialog a={a} series={series} onClose={() => setMatching(false)} />;

  if (off)
    return (
      <div className="pln-trk-sheet-body">
        <p>You stopped tracking this series on {a.name}: reading it doesn't update your list there.</p>
        <button type="button" className="pln-btn" onClick={() => clearLink(a.id, series)}>
          Track it again
        </button>
      </div>
    );
  if (state === "none")
    return (
      <div className="pln-trk-sheet-body">
        <p>
          Pagelin didn't find {series.title} on {a.name} by its title. Find it to start tracking.
        </p>
        <button type="button" className="pln-btn" onClick={() => setMatching(true)}>
          Find on {a.name}…
        </button>
        {match}
      </div>
    );
  if (state === "error")
    return (
      <div className="pln-trk-sheet-body" role="alert">
        <p>
          <strong>Couldn't reach {a.name}</strong>
        </p>
        <p className="pln-hint">{error}</p>
        <button type="button" className="pln-btn" onClick={() => setAgain(again + 1)}>
          Try again
        </button>
      </div>
    );
  if (state !== "ready" || !loaded)
    return (
      <p className="pln-hint" role="status">
        {state === "loading" ? `Loading your ${a.name} entry…` : `Finding ${series.title} on ${a.name}…`}
      </p>
    );

  const { media, entry } = loaded;
  const steps = scoreSteps(a, trackerState(a.id).auth?.user ?? null);
  const counts = [media.chapters ? `${media.chapters} ch.` : "", media.volumes ? `${media.volumes} vol.` : ""];
  return (
    <div className="pln-trk-sheet-body">
      <div className="pln-trk-media">
        <button
          type="button"
          className="pln-trk-media-cover"
          onClick={() => open(media.url)}
          aria-label={`Open ${media.title}`}
        >
          {media.cover && <img src={media.cover} alt="" />}
        </button>
        <div>
          <button type="button" className="pln-link" onClick={() => open(media.url)}>
            <strong>{media.title}</strong>
          </button>
          <p className="pln-faint">{[RELEASE[media.status] ?? "", ...counts].filter(Boolean).join(" · ")}</p>
          <span className="pln-trk-pill">{entry ? LIST_STATUS_LABELS[entry.status] : "Not on your list"}</span>
        </div>
      </div>
      {entry ? (
        <div className="pln-trk-editors">
          <label>
            <span>Status</span>
            <select
              className="pln-input"
              value={entry.status}
              onChange={(e) => void save(statusChange(e.target.value as ListStatus, entry, media))}
            >
              {Object.entries(LIST_STATUS_LABELS).map(([v, l]) => (
                <option key={v} value={v}>
                  {l}
                </option>
              ))}
            </select>
          </label>
          <label>
            <span>Score</span>
            <select
              className="pln-input"
              value={nearestStep(entry.score, steps)}
              onChange={(e) => void save({ score: Number(e.target.value) })}
            >
              {steps.map((s) => (
                <option key={s} value={s}>
                  {scoreText(s)}
                </option>
              ))}
            </select>
          </label>
          <Count
            label="Chapters"
            value={entry.progress}
            max={media.chapters}
            onChange={(n) => void save({ progress: n })}
          />
          {a.fields?.volumes !== false && (
            <Count
              label="Volumes"
              value={entry.volumes}
              max={media.volumes}
              onChange={(n) => void save({ volumes: n })}
            />
          )}
          {a.fields?.dates && (
            <>
              <label>
                <span>Started</span>
                <input
                  className="pln-input"
                  type="date"
                  value={dateValue(entry.startedAt)}
                  onChange={(e) => void save({ startedAt: dateOf(e.target.value) })}
                />
              </label>
              <label>
                <span>Finished</span>
                <input
                  className="pln-input"
                  type="date"
                  value={dateValue(entry.completedAt)}
                  onChange={(e) => void save({ completedAt: dateOf(e.target.value) })}
                />
              </label>
            </>
          )}
        </div>
      ) : (
        <div className="pln-trk-actions">
          <button type="button" className="pln-btn" onClick={() => void save({ status: "planning" })}>
            Plan to read
          </button>
          <button
            type="button"
            className="pln-btn pln-btn-accent"
            onClick={() => void save(statusChange("reading", null, media))}
          >
            Add as Reading
          </button>
        </div>
      )}
      {note && (
        <p className="pln-hint" role="status">
          {note}
        </p>
      )}
      {confirming ? (
        <div className="pln-trk-actions" role="group" aria-label="Confirm removal">
          <span>Remove from your {a.name} list?</span>
          <button type="button" className="pln-btn" onClick={() => setConfirming(false)}>
            Keep
          </button>
          <button type="button" className="pln-btn pln-btn-danger" onClick={() => void remove()}>
            Remove
          </button>
        </div>
      ) : (
        <div className="pln-trk-actions">
          <button type="button" className="pln-btn pln-btn-ghost" onClick={() => setMatching(true)}>
            Wrong series? Change…
          </button>
          {entry && (
            <button type="button" className="pln-btn pln-btn-ghost" onClick={() => setConfirming(true)}>
              Remove from list
            </button>
          )}
          <button type="button" className="pln-btn pln-btn-ghost" onClick={() => setLink(a.id, series, null)}>
            Stop tracking
          </button>
        </div>
      )}
      {match}
    </div>
  );
}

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
