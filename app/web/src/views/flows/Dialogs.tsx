// The node palette and the series picker.
import { useEffect, useMemo, useRef, useState } from "react";
import { useModalDialog } from "../../controls/focusTrap";
import { BLOCKS, type BlockGroup, type FlowTarget } from "../../flows/model";
import { titleKeyOf } from "../../library/titleKey";
import { KIND_COLOUR, KIND_ICON } from "./nodeLook";

const GROUPS: [BlockGroup, string][] = [
  ["action", "Actions"],
  ["condition", "Conditions"],
  ["control", "Controls"],
];

const groupKind = (g: BlockGroup, type: string) =>
  g === "control" && (type === "repeat" || type === "repeat_until") ? "loop" : g;

export function NodePalette({ onPick, onClose }: { onPick: (type: string) => void; onClose: () => void }) {
  const first = useRef<HTMLButtonElement>(null);
  useEffect(() => first.current?.focus(), []);
  return (
    <div
      className="pln-fl-palette"
      role="dialog"
      aria-label="Add a node"
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.stopPropagation();
          onClose();
        }
      }}
    >
      <button type="button" className="pln-fl-icon-btn pln-fl-palette-close" aria-label="Close" onClick={onClose}>
        ×
      </button>
      {GROUPS.map(([g, title], gi) => (
        <div key={g} className="pln-fl-palette-group">
          <h4 style={{ color: KIND_COLOUR[groupKind(g, "")] }}>{title}</h4>
          {BLOCKS.filter((b) => b.group === g).map((b, i) => (
            <button
              key={b.type}
              ref={gi === 0 && i === 0 ? first : undefined}
              type="button"
              className="pln-fl-palette-item"
              title={b.description}
              onClick={() => onPick(b.type)}
            >
              <span className="pln-fl-node-icon" style={{ ["--node" as string]: KIND_COLOUR[groupKind(g, b.type)] }}>
                {KIND_ICON[groupKind(g, b.type)]}
              </span>
              {b.label}
            </button>
          ))}
        </div>
      ))}
    </div>
  );
}

interface Candidate extends FlowTarget {
  tag: "In library" | "Catalog";
}

export function SeriesPickerDialog(p: {
  library: { title: string; path?: string; catalogId?: string | number | null }[];
  catalog: { id: string | number; title: string }[];
  taken: FlowTarget[];
  onPick: (t: FlowTarget) => void;
  onClose: () => void;
}) {
  const { titleId, dialogProps } = useModalDialog();
  const [query, setQuery] = useState("");
  const candidates = useMemo<Candidate[]>(() => {
    const inLibrary: Candidate[] = p.library.map((s) => ({
      title: s.title,
      catalogId: s.catalogId ?? null,
      path: s.path ?? "",
      tag: "In library",
    }));
    const keys = new Set(inLibrary.map((c) => titleKeyOf(c.title)));
    const fromCatalog: Candidate[] = p.catalog
      .filter((e) => !keys.has(titleKeyOf(e.title)))
      .map((e) => ({ title: e.title, catalogId: e.id, path: "", tag: "Catalog" }));
    return [...inLibrary, ...fromCatalog];
  }, [p.library, p.catalog]);
  const key = titleKeyOf(query);
  const shown = candidates.filter((c) => !query || titleKeyOf(c.title).includes(key)).slice(0, 40);
  const takenKeys = new Set(p.taken.map((t) => titleKeyOf(t.title)));
  return (
    <div className="pln-fl-backdrop" onClick={p.onClose}>
      <div
        {...dialogProps}
        className="pln-fl-picker"
        onClick={(e) => e.stopPropagation()}
        onKeyDown={(e) => {
          if (e.key === "Escape") p.onClose();
        }}
      >
        <h3 id={titleId}>Add series</h3>
        <input
          type="search"
          autoFocus
          placeholder="Search series…"
          aria-label="Search series"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        <ul className="pln-fl-picker-list">
          {shown.map((c) => {
            const added = takenKeys.has(titleKeyOf(c.title));
            return (
              <li key={`${c.tag}:${c.title}:${c.path}`}>
                <button
                  type="button"
                  disabled={added}
                  onClick={() => p.onPick({ title: c.title, catalogId: c.catalogId, path: c.path })}
                >
                  <span>{c.title}</span>
                  <span className={`pln-fl-picker-tag${added ? " pln-fl-done" : ""}`}>{added ? "Added" : c.tag}</span>
                </button>
              </li>
            );
          })}
        </ul>
        {shown.length === 0 && <p className="pln-fl-note">No series match “{query}”.</p>}
      </div>
    </div>
  );
}
