// Organize step 1: the current source, Browse, and the library's series to tick (loose ones first).
import { useLayoutEffect, useRef, useState } from "react";
import { openFolder } from "../../api/shell";
import { counted } from "../../controls/format";
import { Icon } from "../../controls/Icon";
import type { CoverMap } from "../../covers/useCoverMap";
import type { OrganizePage, PathSeries } from "../../organize/useOrganizePage";

interface Props {
  list: OrganizePage["list"];
  working: boolean;
  covers: CoverMap;
  onBrowse: () => void;
}

export function SourcePanel({ list, working, covers, onBrowse }: Props) {
  const { withPath, loose, done, shown, ticked, query, setQuery, setTicks, toggle, formatsOf, sourceLine } = list;

  // The list fills the window below its top.
  const listRef = useRef<HTMLDivElement>(null);
  const [listHeight, setListHeight] = useState(160);
  useLayoutEffect(() => {
    const fit = () => {
      const top = listRef.current?.getBoundingClientRect().top ?? 0;
      setListHeight(Math.max(160, Math.floor(window.innerHeight - top - 42)));
    };
    fit();
    const t = window.setTimeout(fit, 60);
    window.addEventListener("resize", fit);
    const ro = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(fit);
    if (listRef.current?.parentElement) ro?.observe(listRef.current.parentElement);
    return () => {
      window.clearTimeout(t);
      window.removeEventListener("resize", fit);
      ro?.disconnect();
    };
  }, [withPath.length]);

  const row = (s: PathSeries) => {
    const on = ticked.includes(s.path);
    const cover = covers[s.path] ?? s.coverImage;
    return (
      <div
        key={s.path}
        className={`pln-org-row${on ? " pln-selected" : ""}`}
        onClick={() => toggle(s.path)}
        role="presentation"
      >
        <input
          type="checkbox"
          aria-label={`Select ${s.title}`}
          checked={on}
          disabled={working}
          onChange={() => toggle(s.path)}
          onClick={(e) => e.stopPropagation()}
        />
        <span className="pln-org-cover" style={{ background: s.bg }}>
          {cover ? <img src={cover} alt="" /> : (s.title[0] ?? "?").toUpperCase()}
        </span>
        <span className="pln-org-row-text">
          <span className="pln-org-row-title">{s.title}</span>
          <span className="pln-dim">{counted(s.chapters, "chapter")}</span>
        </span>
        {formatsOf(s).map((f) => (
          <span key={f} className="pln-org-tag">
            Already organized as {f}
          </span>
        ))}
        <button
          type="button"
          className="pln-btn pln-btn-ghost pln-org-folder"
          title="Open this series' folder"
          aria-label={`Open folder for ${s.title}`}
          onClick={(e) => {
            e.stopPropagation();
            void openFolder(s.path);
          }}
        >
          <Icon name="folder" size={16} />
        </button>
      </div>
    );
  };

  return (
    <section className="pln-org-panel" aria-labelledby="pln-org-step1">
      <div className="pln-org-step">STEP 1</div>
      <div className="pln-org-panel-head">
        <h2 id="pln-org-step1">Choose what to organize</h2>
        <button type="button" className="pln-btn" onClick={onBrowse} disabled={working}>
          Browse
        </button>
      </div>
      <div className="pln-org-current">
        <span className="pln-org-eyebrow">CURRENT SOURCE</span>
        <span className="pln-org-source-line">{sourceLine}</span>
      </div>
      {withPath.length > 0 ? (
        <>
          <div className="pln-org-list-head">
            <span>Library series</span>
            <span className="pln-dim">{ticked.length} selected</span>
          </div>
          <input
            className="pln-input"
            placeholder="Search your library…"
            aria-label="Search your library"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
          />
          <div className="pln-org-list-tools">
            <button
              type="button"
              className="pln-btn pln-btn-ghost"
              disabled={working || loose.length === 0}
              onClick={() => setTicks(loose.map((s) => s.path))}
            >
              Select all ({loose.length})
            </button>
            <button
              type="button"
              className="pln-btn pln-btn-ghost"
              disabled={working || ticked.length === 0}
              onClick={() => setTicks([])}
            >
              Clear
            </button>
          </div>
          <div className="pln-org-list" ref={listRef} style={{ height: listHeight }}>
            {shown(loose).map(row)}
            {done.length > 0 && (
              <div className="pln-org-divider">
                Already organized <span className="pln-dim">{done.length}</span>
              </div>
            )}
            {shown(done).map(row)}
          </div>
        </>
      ) : (
        <div className="pln-org-empty">
          <p>No library series loaded yet.</p>
          <p className="pln-dim">Use Browse to pick a folder with loose chapters.</p>
        </div>
      )}
    </section>
  );
}
