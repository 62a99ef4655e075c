// The picker of the missing volumes or chapters: what is missing, a selection, and the two download buttons.
import { ModalCard } from "../../controls/ModalCard";
import { padNumber } from "../../library/volumeRows";

export interface MissingPick {
  n: number;
  label: string;
  sub: string;
}

export interface MissingDialogState {
  kind: "volumes" | "chapters";
  title: string;
  /** Null while the sources are asked. */
  items: MissingPick[] | null;
  /** The summary line once the items are known. */
  head: string;
  selected: Set<number>;
}

/** The chapter picks of a source's answer. */
export const chapterPicks = (items: { n: number; planned: boolean; vol: number }[]): MissingPick[] =>
  items.map((c) => ({ n: c.n, label: `Ch. ${c.n}`, sub: c.planned ? `Vol. ${padNumber(c.vol)}` : "no volume yet" }));

/** The volume picks of the missing planned volumes. */
export const volumePicks = (volumes: { n: number; chapters: number[] }[]): MissingPick[] =>
  volumes.map((v) => {
    const first = v.chapters[0];
    const last = v.chapters[v.chapters.length - 1];
    const sub = first === undefined ? "" : first === last ? `Ch. ${first}` : `Ch. ${first}–${last}`;
    return { n: v.n, label: `Vol. ${padNumber(v.n)}`, sub };
  });

interface Props {
  state: MissingDialogState;
  setSelected: (s: Set<number>) => void;
  download: (numbers: number[]) => void;
  onClose: () => void;
}

export function MissingDialog({ state, setSelected, download, onClose }: Props) {
  const { items, selected, kind } = state;
  const loading = items === null;
  const all = items ?? [];
  const picked = all.filter((i) => selected.has(i.n));
  const unit = kind === "chapters" ? "chapter" : "volume";
  const toggle = (n: number) => {
    const next = new Set(selected);
    if (next.has(n)) next.delete(n);
    else next.add(n);
    setSelected(next);
  };
  return (
    <ModalCard onClose={onClose} className="pln-modal pln-missing-dialog">
      {(titleId) => (
        <>
          <div className="pln-missing-head">
            <h2 id={titleId}>{state.title}</h2>
            <button type="button" className="pln-btn pln-btn-ghost pln-small" aria-label="Close" onClick={onClose}>
              ×
            </button>
          </div>
          <p className="pln-dim pln-missing-line" role="status">
            {loading ? "Checking your sources…" : state.head}
          </p>
          {!loading && all.length > 0 && (
            <div className="pln-missing-select">
              <span>{`${picked.length} of ${all.length} selected`}</span>
              <button
                type="button"
                className="pln-btn pln-btn-ghost pln-small"
                onClick={() => setSelected(new Set(all.map((i) => i.n)))}
              >
                Select all
              </button>
              <button type="button" className="pln-btn pln-btn-ghost pln-small" onClick={() => setSelected(new Set())}>
                Clear
              </button>
            </div>
          )}
          <div className="pln-missing-items">
            {loading && <p className="pln-dim">Looking up the chapters on your sources…</p>}
            {!loading && all.length === 0 && <p className="pln-dim">You already have every chapter the source has.</p>}
            {all.map((i) => (
              <label key={i.n} className="pln-check pln-missing-item">
                <input type="checkbox" checked={selected.has(i.n)} onChange={() => toggle(i.n)} />
                <span className="pln-missing-label">{i.label}</span>
                {i.sub && <span className="pln-dim">{i.sub}</span>}
              </label>
            ))}
          </div>
          <div className="pln-confirm-buttons">
            {all.length !== 1 && (
              <button
                type="button"
                className="pln-btn"
                disabled={all.length === 0}
                onClick={() => download(all.map((i) => i.n))}
              >
                {`Download all ${all.length}`}
              </button>
            )}
            <button
              type="button"
              className="pln-btn pln-btn-accent"
              disabled={picked.length === 0}
              onClick={() => download(picked.map((i) => i.n))}
            >
              {`Download ${picked.length} ${unit}${picked.length === 1 ? "" : "s"}`}
            </button>
          </div>
        </>
      )}
    </ModalCard>
  );
}
