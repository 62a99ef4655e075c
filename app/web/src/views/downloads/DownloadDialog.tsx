// "Download with Suwayomi": the connection waited for, the sources to pick from, the best matches of the chosen
// one for the series, and the pick handed to the root's enqueue handler. Discover opens it for a series; the
// Downloads view opens it without one, for a title the user types (the catalogue may not have it, or be away).
import { useEffect, useRef, useState } from "react";
import type { MangaSummary, SourceInfo } from "../../api/suwayomi";
import { ModalActions } from "../../controls/ModalActions";
import { ModalCard } from "../../controls/ModalCard";
import { DropdownSelect } from "../../controls/DropdownSelect";
import { rankMatches, type DialogTools, type DownloadAskRequest } from "../../downloads/dialog";
import { searchVariants } from "../../downloads/matching";
import type { DownloadSeries, EnqueueRequest } from "../../downloads/model";
import "./dialog.css";

export const RECONNECT_MS = 3500;

interface Props {
  series: DownloadSeries;
  request?: DownloadAskRequest | null;
  tools: DialogTools;
  downloadRoot: () => string;
  orgDefaults: () => { format: string; nameTemplate: string | null };
  onEnqueue: (r: EnqueueRequest) => void;
  onClose: () => void;
}

const sourceLabel = (s: SourceInfo) => `${s.display_name || s.name || "Source"}${s.lang ? ` · ${s.lang}` : ""}`;

type Results = { state: "idle" } | { state: "searching" } | { state: "done"; list: MangaSummary[] };

export function DownloadDialog({ series, request, tools, downloadRoot, orgDefaults, onEnqueue, onClose }: Props) {
  const title = series.title ?? "";
  const [connected, setConnected] = useState<boolean | null>(null);
  const [sources, setSources] = useState<SourceInfo[] | null>(null);
  const [sourceId, setSourceId] = useState("");
  const [query, setQuery] = useState(title);
  const [results, setResults] = useState<Results>({ state: title ? "searching" : "idle" });
  const [noFolder, setNoFolder] = useState(false);
  const asked = useRef(0);
  const live = useRef(tools);
  live.current = tools;

  // The connection, checked again every 3.5 s until Suwayomi answers.
  useEffect(() => {
    let alive = true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const check = async () => {
      const up = await live.current.connected().catch(() => false);
      if (!alive) return;
      setConnected(up);
      if (!up) {
        timer = setTimeout(check, RECONNECT_MS);
        return;
      }
      const list = await live.current.sources().catch(() => [] as SourceInfo[]);
      if (!alive) return;
      setSources(list);
      if (list.length > 0) setSourceId(list[0].id);
    };
    void check();
    return () => {
      alive = false;
      if (timer) clearTimeout(timer);
    };
  }, []);

  const run = async (id: string, queries: string[]) => {
    const mine = ++asked.current;
    setResults({ state: "searching" });
    let found: MangaSummary[] = [];
    for (const q of queries) {
      found = await live.current.search(id, q).catch(() => [] as MangaSummary[]);
      if (mine !== asked.current) return;
      if (found.length > 0) break;
    }
    setResults({ state: "done", list: rankMatches(found, title || queries[0] || "") });
  };

  // A newly chosen source is searched with the series' own titles; without a series, with what was typed.
  useEffect(() => {
    if (!sourceId) return;
    if (title) {
      setQuery(title);
      void run(sourceId, searchVariants(title, series));
    } else if (query.trim()) void run(sourceId, [query.trim()]);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [sourceId]);

  const pick = (m: MangaSummary) => {
    const root = downloadRoot();
    if (!root) {
      setNoFolder(true);
      return;
    }
    // Without a series the source's own title names the download and its folder.
    const name = title || m.title;
    onEnqueue({
      series: title ? series : { ...series, title: m.title },
      mangaId: m.id,
      seriesTitle: request?.label ? `${name} · ${request.label}` : name,
      matchTitle: m.title,
      libraryRoot: root,
      ...orgDefaults(),
      plan: request?.plan ?? null,
      raw: request?.raw ?? false,
      force: request?.force ?? false,
    });
    onClose();
  };

  let body;
  if (connected === null) body = <p className="pln-dl-dialog-note">Connecting to Suwayomi…</p>;
  else if (!connected) body = <p className="pln-dl-dialog-note">Suwayomi is not connected</p>;
  else if (sources === null) body = <p className="pln-dl-dialog-note">Connecting to Suwayomi…</p>;
  else if (sources.length === 0) body = <p className="pln-dl-dialog-note">No download sources in Suwayomi yet</p>;
  else
    body = (
      <>
        <div className="pln-dl-dialog-search">
          <DropdownSelect
            ariaLabel="Source"
            value={sourceId}
            options={sources.map((s) => ({ value: s.id, label: sourceLabel(s) }))}
            onChange={(v) => setSourceId(String(v))}
          />
          <form
            onSubmit={(e) => {
              e.preventDefault();
              if (query.trim()) void run(sourceId, [query.trim()]);
            }}
          >
            <input
              className="pln-input"
              autoFocus={!title}
              aria-label="Search title on the source"
              placeholder="Search title on the source"
              value={query}
              onChange={(e) => setQuery(e.target.value)}
            />
          </form>
        </div>
        {noFolder && <p className="pln-dl-dialog-error">Set your library folder first (Settings → Library).</p>}
        {results.state === "idle" ? (
          <p className="pln-dl-dialog-note">Type a title and press Enter to search this source.</p>
        ) : results.state === "searching" ? (
          <p className="pln-dl-dialog-note">Searching…</p>
        ) : results.list.length === 0 ? (
          <p className="pln-dl-dialog-note">
            No matches on this source. Try another source, edit the search, or install a source that carries this title
            in Suwayomi → Extensions.
          </p>
        ) : (
          <ul className="pln-dl-matches">
            {results.list.map((m, i) => (
              <li key={m.id}>
                <button type="button" className="pln-dl-match" onClick={() => pick(m)}>
                  {tools.thumbnail(m) ? (
                    <img src={tools.thumbnail(m)} alt="" />
                  ) : (
                    <span className="pln-dl-cover-none" />
                  )}
                  <span className="pln-dl-match-title">{m.title}</span>
                  {i === 0 && <span className="pln-dl-best">Best match</span>}
                </button>
              </li>
            ))}
          </ul>
        )}
      </>
    );

  return (
    <ModalCard onClose={onClose} className="pln-modal pln-dl-dialog">
      {(titleId) => (
        <>
          <h2 id={titleId}>Download with Suwayomi</h2>
          {title && (
            <p className="pln-dl-dialog-series">
              {title}
              {request?.label ? ` · ${request.label}` : ""}
            </p>
          )}
          {body}
          <ModalActions onClose={onClose} closeLabel="Cancel" />
        </>
      )}
    </ModalCard>
  );
}
