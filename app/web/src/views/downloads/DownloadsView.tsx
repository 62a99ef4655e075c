// The Downloads view: the queue in progress and finished, the account's history and the data this device used.
import { useEffect, useMemo, useState } from "react";
import { deleteSeries } from "../../api/library";
import { openFolder } from "../../api/shell";
import { useToasts } from "../../controls/toasts";
import { useDownloads, useFrame, useLibraryRoot, useNav } from "../../frameState/context";
import { isFinished, isPending, type QueueEntry } from "../../downloads/model";
import { sharedCoverNote, spacingText } from "../../downloads/model";
import { titleKey } from "../../downloads/matching";
import { deleteQuestion, filesOf, folderOf, TRASH_TEXT } from "../../downloads/deletion";
import { getRoots } from "../../library/roots";
import { useSiteConfigured } from "../../site/siteStatus";
import { DOWNLOAD_KEYS } from "../../store/keys";
import { readText } from "../../store/storage";
import { ping, readConnection } from "../../sources/suwayomi";
import { isDesktop } from "../../transport/desktop";
import { errorText } from "../../transport/errors";
import { EntryCard, type EntryActions } from "./EntryCard";
import { HistorySection, UsageSection } from "./HistoryAndUsage";
import "./downloads.css";

/** Whether Suwayomi answers with sources to search, asked once without starting a managed server. */
function useSourcesReady(): boolean {
  const [ready, setReady] = useState(false);
  useEffect(() => {
    if (!isDesktop) return;
    let alive = true;
    ping(readConnection(), false).then(
      (p) => alive && setReady(p.connected && p.sources > 0),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);
  return ready;
}

/** The time, read afresh for the render that begins a wait and then every half second during it: a clock
 *  left from before the wait would start the countdown too high. */
function useNow(waitingFor: number): number {
  const [now, setNow] = useState(Date.now);
  const [since, setSince] = useState(waitingFor);
  if (since !== waitingFor) {
    setSince(waitingFor);
    setNow(Date.now());
  }
  useEffect(() => {
    if (!waitingFor) return;
    const t = setInterval(() => setNow(Date.now()), 500);
    return () => clearInterval(t);
  }, [waitingFor]);
  return now;
}

export default function DownloadsView() {
  const { library, showSeries } = useLibraryRoot();
  const { askConfirm } = useFrame();
  const { openView } = useNav();
  const toasts = useToasts();
  const downloads = useDownloads();
  const items = useMemo(() => downloads?.items ?? [], [downloads?.items]);
  const q = downloads?.queue;
  const [selecting, setSelecting] = useState(false);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const now = useNow(q?.nextStartAt ?? 0);
  const sourcesReady = useSourcesReady() && !!downloads?.actions;
  const searchSources = () => downloads?.actions.openDialog({ title: "" });
  const site = useSiteConfigured();

  const inProgress = items.filter((e) => isPending(e.status));
  const finished = useMemo(
    () => items.filter((e) => isFinished(e.status)).sort((a, b) => b.finishedAt - a.finishedAt),
    [items],
  );
  const done = finished.filter((e) => e.status === "done");
  useEffect(() => {
    const ids = new Set(done.map((e) => e.id));
    setSelected((s) => new Set([...s].filter((id) => ids.has(id))));
    if (done.length === 0) setSelecting(false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [done.length]);

  const spacing = Math.max(0, Number(readText(DOWNLOAD_KEYS.spacingSec)) || 0);
  const planned = inProgress.reduce((n, e) => n + (e.vols || 0), 0);
  const firstQueued = inProgress.find((e) => e.status === "queued");
  const startsIn = q && q.nextStartAt > now && firstQueued ? Math.ceil((q.nextStartAt - now) / 1000) : null;

  const findSeries = (e: QueueEntry) =>
    library.source.find((s) => s.path === e.result?.series_path) ??
    library.source.find((s) => titleKey(s.title) === titleKey(e.series?.title || e.title));

  const askDelete = async (entries: QueueEntry[]) => {
    const withFiles = entries.filter((e) => filesOf(e).length > 0);
    if (withFiles.length === 0) {
      for (const e of entries) q?.remove(e.id);
      return;
    }
    const one = entries.length === 1 ? entries[0] : null;
    const files = withFiles.flatMap(filesOf);
    const { title, detail } = deleteQuestion(entries, files);
    const ok = await askConfirm({
      title,
      body: TRASH_TEXT,
      detail,
      okLabel: "Move to Trash",
      cancelLabel: "Cancel",
      danger: true,
    });
    if (ok !== true) return;
    try {
      await deleteSeries(getRoots(), files);
      for (const e of entries) q?.remove(e.id);
      library.folders.autoRescan();
      toasts.push(
        one ? `Moved ${one.title} to the Trash.` : `Moved ${entries.length} downloads to the Trash.`,
        "success",
      );
      setSelected(new Set());
      setSelecting(false);
    } catch (err) {
      toasts.push(errorText(err), "error");
    }
  };

  const actions: EntryActions = {
    folderOf,
    remove: (e) => q?.remove(e.id),
    openFolder: isDesktop ? (e) => void openFolder(folderOf(e)) : undefined,
    deleteFiles: isDesktop ? (e) => void askDelete([e]) : undefined,
    openSeries: (e) => {
      const s = findSeries(e);
      if (s) showSeries(s);
      else toasts.push("This series isn't in your library yet — try rescanning.", "info");
    },
    read: (e) => {
      const s = findSeries(e);
      if (s) showSeries(s, "reader");
      else toasts.push("This series isn't in your library yet — try rescanning.", "info");
    },
  };

  const count = inProgress.length;
  const coverNote = sharedCoverNote(finished);
  const card = (e: QueueEntry) =>
    q && (
      <EntryCard
        key={e.id}
        e={e}
        q={q}
        startsIn={e === firstQueued ? startsIn : null}
        actions={actions}
        selecting={selecting}
        selected={selected.has(e.id)}
        coverShared={!!coverNote}
        onSelect={(on) =>
          setSelected((s) => {
            const next = new Set(s);
            if (on) next.add(e.id);
            else next.delete(e.id);
            return next;
          })
        }
      />
    );

  return (
    <div className="pln-view pln-downloads">
      <header className="pln-dl-header">
        <div>
          <h1 className="pln-view-title">Downloads</h1>
          <p className="pln-page-subtitle">
            {count > 0 ? `${count} in progress or queued` : "Nothing in the queue"} · one at a time
            {spacing > 0 ? `, spaced ${spacingText(spacing)} apart to protect your access` : ""}
          </p>
        </div>
        <div className="pln-dl-header-buttons">
          {sourcesReady && items.length > 0 && (
            <button type="button" className="pln-btn" onClick={searchSources}>
              Search your sources
            </button>
          )}
          {isDesktop && done.length > 0 && !selecting && (
            <button type="button" className="pln-btn" onClick={() => setSelecting(true)}>
              Select
            </button>
          )}
          {selecting && (
            <button type="button" className="pln-btn" onClick={() => setSelecting(false)}>
              Done
            </button>
          )}
          {finished.length > 0 && (
            <button type="button" className="pln-btn" onClick={() => q?.clearFinished()}>
              Clear finished
            </button>
          )}
        </div>
      </header>

      {(planned >= 20 || count >= 5) && (
        <div className="pln-dl-warning" role="note">
          <strong>
            Large queue · {count} series{planned > 0 ? `, ${planned} volumes` : ""} pending
          </strong>
          <p>
            Suwayomi isn't a mass downloader. Each download hits the source site directly, and sources rate-limit or ban
            IPs that pull too much at once. Grab what you'll read, spread big series over time, and turn on “Space out
            downloads” in Settings.{spacing > 0 ? "" : " Spacing is currently off."}
          </p>
        </div>
      )}

      {selecting && (
        <div className="pln-dl-selectbar">
          <label>
            <input
              type="checkbox"
              checked={done.length > 0 && done.every((e) => selected.has(e.id))}
              onChange={(ev) => setSelected(ev.target.checked ? new Set(done.map((e) => e.id)) : new Set())}
            />{" "}
            Select all
          </label>
          <span>{selected.size} selected</span>
          <button
            type="button"
            className="pln-btn pln-btn-danger"
            disabled={selected.size === 0}
            onClick={() => void askDelete(done.filter((e) => selected.has(e.id)))}
          >
            {selected.size > 0 ? `Delete ${selected.size}` : "Delete"}
          </button>
        </div>
      )}

      {items.length === 0 ? (
        site ? (
          <div className="pln-dl-empty">
            <h2>No downloads yet</h2>
            <p>
              Open a series you don't own in Discover and choose Download. They'll download here, one after another.
            </p>
            {sourcesReady && <p>Or search the sources you installed in Suwayomi by title.</p>}
            <div className="pln-dl-empty-buttons">
              <button type="button" className="pln-btn pln-btn-accent" onClick={() => openView("discover")}>
                Browse Discover
              </button>
              {sourcesReady && (
                <button type="button" className="pln-btn" onClick={searchSources}>
                  Search your sources
                </button>
              )}
            </div>
          </div>
        ) : (
          // No catalog to browse: the sources are the one way to a series not owned yet.
          <div className="pln-dl-empty">
            <h2>No downloads yet</h2>
            <p>
              {sourcesReady
                ? "Search the sources you installed in Suwayomi by title. They'll download here, one after another."
                : "Connect Suwayomi under Plugins to download series you don't own yet. They'll download here, one after another."}
            </p>
            <div className="pln-dl-empty-buttons">
              <button
                type="button"
                className="pln-btn pln-btn-accent"
                onClick={sourcesReady ? searchSources : () => openView("plugins")}
              >
                {sourcesReady ? "Search your sources" : "Open Plugins"}
              </button>
            </div>
          </div>
        )
      ) : (
        <>
          {inProgress.length > 0 && (
            <section aria-label="In progress">
              <h2 className="pln-dl-section">In progress · {inProgress.length}</h2>
              <div className="pln-dl-list">{inProgress.map(card)}</div>
            </section>
          )}
          {finished.length > 0 && (
            <section aria-label="Finished">
              <h2 className="pln-dl-section">Finished · {finished.length}</h2>
              {coverNote && (
                <p className="pln-dl-notes" role="note">
                  {coverNote}
                </p>
              )}
              <div className="pln-dl-list">{finished.map(card)}</div>
            </section>
          )}
        </>
      )}
      <HistorySection doneCount={done.length} />
      <UsageSection entries={items} />
    </div>
  );
}
