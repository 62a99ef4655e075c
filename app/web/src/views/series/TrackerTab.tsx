// One tracking site's tab of the Tracking sheet: finding the series there, its entry, and the link's actions.
import { useEffect, useState } from "react";
import { openUrl } from "../../api/shell";
import { scoreSteps, statusChange } from "../../tracking/sheet";
import {
  clearLink,
  getTrackerEntry,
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
  type TrackedSeries,
  type TrackerAdapter,
  type TrackerEntry,
  type TrackerMedia,
} from "../../tracking/types";
import { MatchDialog } from "../shared/MatchDialog";
import { EntryEditors } from "./EntryEditors";

const RELEASE: Record<string, string> = {
  releasing: "Releasing",
  finished: "Finished",
  upcoming: "Not yet released",
  cancelled: "Cancelled",
  hiatus: "On hiatus",
};
const SAVED_MS = 1600;
const open = (url: string) => void openUrl(url).catch(() => window.open(url, "_blank", "noopener,noreferrer"));
const failure = (a: TrackerAdapter, e: unknown) =>
  e instanceof Error && e.message ? e.message : `${a.name} didn't answer.`;

type Loaded = { media: TrackerMedia; entry: TrackerEntry | null };

export function TrackerTab({ a, series }: { a: TrackerAdapter; series: TrackedSeries }) {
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
        <EntryEditors a={a} entry={entry} media={media} steps={steps} save={save} />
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
