// The questions asked before volumes would be packed with chapters missing: one series, or several.
import type { KeyboardEvent, ReactNode } from "react";
import { useModalDialog } from "../../controls/focusTrap";
import { plural } from "../../controls/format";
import type { BulkGateAnswer, GateRecord } from "../../organize/organizeState";
import type { CatalogueService } from "../../organize/catalogue";
import { chapterRanges, pad2 } from "../../organize/names";

function GateFrame({
  eyebrow,
  heading,
  onCancel,
  children,
  buttons,
}: {
  eyebrow: string;
  heading: string;
  onCancel: () => void;
  children: ReactNode;
  buttons: ReactNode;
}) {
  const { titleId, dialogProps } = useModalDialog();
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== "Escape") return;
    e.preventDefault();
    onCancel();
  };
  return (
    <div
      className="pln-modal-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onCancel();
      }}
    >
      <div {...dialogProps} className="pln-modal pln-org-gate" onKeyDown={onKeyDown}>
        <div className="pln-confirm-eyebrow">{eyebrow}</div>
        <h2 id={titleId} className="pln-confirm-title">
          {heading}
        </h2>
        {children}
        <div className="pln-confirm-buttons">{buttons}</div>
      </div>
    </div>
  );
}

export function OneSeriesGate({
  record,
  catalogue,
  answer,
}: {
  record: GateRecord;
  catalogue: CatalogueService;
  answer: (a: BulkGateAnswer) => void;
}) {
  const one = record.partials.length === 1;
  const name = record.series.title || record.title;
  return (
    <GateFrame
      eyebrow={`Incomplete ${plural(record.partials.length, "volume")}`}
      heading="Some chapters are still missing"
      onCancel={() => answer("cancel")}
      buttons={
        <>
          <button type="button" className="pln-btn" onClick={() => answer("cancel")}>
            Cancel
          </button>
          <button type="button" className="pln-btn" onClick={() => answer("anyway")}>
            Organize anyway
          </button>
          <button
            type="button"
            className="pln-btn pln-btn-accent"
            onClick={async () => {
              await catalogue.downloadMissing(record, false).catch(() => false);
              answer("download");
            }}
          >
            Download missing & organize
          </button>
        </>
      }
    >
      <p className="pln-confirm-body">
        {name ? `“${name}” is` : "This series is"} matched to the catalog, but{" "}
        {one ? "a volume isn't" : "some volumes aren't"} fully downloaded yet. Organizing now would pack{" "}
        {one ? "it" : "them"} incomplete.
      </p>
      <ul className="pln-org-gate-list">
        {record.partials.map((v) => (
          <li key={v.n}>
            <span>Vol. {pad2(v.n)}</span>
            <span className="pln-dim">
              {v.present} of {v.expected} {plural(v.expected, "chapter")}
            </span>
            <span className="pln-org-missing">missing {v.missing.join(", ")}</span>
          </li>
        ))}
      </ul>
    </GateFrame>
  );
}

export function BulkGate({
  list,
  catalogue,
  answer,
  toast,
}: {
  list: GateRecord[];
  catalogue: CatalogueService;
  answer: (a: BulkGateAnswer) => void;
  toast: (text: string, action?: { label: string; onClick: () => void }) => void;
}) {
  const volumes = list.reduce((n, g) => n + g.partials.length, 0);
  const chapters = list.reduce((n, g) => n + g.partials.reduce((m, v) => m + v.missing.length, 0), 0);
  const download = async () => {
    answer("download");
    let queued = 0;
    for (const g of list) if (await catalogue.downloadMissing(g, true).catch(() => false)) queued++;
    if (queued > 0)
      toast(`Downloading the missing chapters of ${queued} series — they'll be organized when done.`, {
        label: "View",
        onClick: catalogue.showDownloads,
      });
  };
  return (
    <GateFrame
      eyebrow="Incomplete volumes"
      heading={list.length === 1 ? "1 series has missing chapters" : `${list.length} series have missing chapters`}
      onCancel={() => answer("cancel")}
      buttons={
        <>
          <button type="button" className="pln-btn" onClick={() => answer("cancel")}>
            Cancel
          </button>
          <button type="button" className="pln-btn" onClick={() => answer("anyway")}>
            Organize anyway
          </button>
          <button type="button" className="pln-btn" onClick={() => answer("skip")}>
            Skip incomplete
          </button>
          <button type="button" className="pln-btn pln-btn-accent" onClick={() => void download()}>
            Download & organize
          </button>
        </>
      }
    >
      <div className="pln-org-chips">
        <span className="pln-org-chip">{list.length} series</span>
        <span className="pln-org-chip">
          {volumes} incomplete {plural(volumes, "volume")}
        </span>
        <span className="pln-org-chip">
          {chapters} missing {plural(chapters, "chapter")}
        </span>
      </div>
      <p className="pln-confirm-body">
        Organizing now would pack these volumes incomplete. You can download the missing chapters first (each series is
        organized when its download finishes), skip the incomplete series, or organize everything anyway.
      </p>
      <div className="pln-org-gate-series">
        {list.map((g) => {
          const missing = g.partials.reduce((m, v) => m + v.missing.length, 0);
          return (
            <div key={g.path}>
              <div className="pln-org-gate-name">
                <strong>{g.title}</strong>
                <span className="pln-dim">
                  {g.partials.length} {plural(g.partials.length, "vol")} · {missing} ch missing
                </span>
              </div>
              <ul className="pln-org-gate-list">
                {g.partials.map((v) => (
                  <li key={v.n}>
                    <span>Vol. {pad2(v.n)}</span>
                    <span className="pln-dim">
                      {v.present}/{v.expected} {plural(v.expected, "chapter")}
                    </span>
                    <span className="pln-org-missing">missing Ch. {chapterRanges(v.missing)}</span>
                  </li>
                ))}
              </ul>
            </div>
          );
        })}
      </div>
    </GateFrame>
  );
}
