// The series view's tab row: its own tabs and the catalogue's, the bytes on disk, the collapse toggle of the
// chapter groups and the grid or list switch.
import { formatSize } from "../../library/volumeRows";

export type OwnTab = "volumes" | "chapters";
export type SideTab = "related" | "similar";

interface Props {
  unit: boolean;
  tab: OwnTab | SideTab;
  setTab: (t: OwnTab) => void;
  setSideTab: (t: SideTab) => void;
  counts: { rows: number; chapters: number; related: number; similar: number };
  bytes: number;
  /** The chapter groups' toggle, when there is more than one group. */
  collapse: { all: boolean; toggle: () => void } | null;
  layout: "grid" | "list";
  setLayout: (l: "grid" | "list") => void;
}

export function SeriesTabs({ unit, tab, setTab, setSideTab, counts, bytes, collapse, layout, setLayout }: Props) {
  return (
    <div className="pln-series-tabs-row">
      <div className="pln-series-tabs" role="tablist">
        {!unit && (
          <button type="button" role="tab" aria-selected={tab === "volumes"} onClick={() => setTab("volumes")}>
            Volumes <span className="pln-dim">{counts.rows}</span>
          </button>
        )}
        <button type="button" role="tab" aria-selected={tab === "chapters"} onClick={() => setTab("chapters")}>
          Chapters <span className="pln-dim">{counts.chapters}</span>
        </button>
        {(["related", "similar"] as const).map(
          (k) =>
            counts[k] > 0 && (
              <button key={k} type="button" role="tab" aria-selected={tab === k} onClick={() => setSideTab(k)}>
                {k === "related" ? "Related" : "Similar"} <span className="pln-dim">{counts[k]}</span>
              </button>
            ),
        )}
      </div>
      <div className="pln-series-tools">
        {bytes > 0 && <span className="pln-dim">{`${formatSize(bytes)} on disk`}</span>}
        {tab === "chapters" && collapse && (
          <button
            type="button"
            className="pln-btn pln-btn-ghost pln-small"
            title={collapse.all ? "Expand every volume" : "Collapse every volume"}
            onClick={collapse.toggle}
          >
            {collapse.all ? "Expand all" : "Collapse all"}
          </button>
        )}
        {tab === "volumes" && (
          <div className="pln-segmented pln-series-layout">
            <button
              type="button"
              aria-pressed={layout === "grid"}
              title="Grid view"
              aria-label="Grid view"
              onClick={() => setLayout("grid")}
            >
              ▦
            </button>
            <button
              type="button"
              aria-pressed={layout === "list"}
              title="List view"
              aria-label="List view"
              onClick={() => setLayout("list")}
            >
              ☰
            </button>
          </div>
        )}
      </div>
    </div>
  );
}
