// One transfer, either direction: covers, arrow, title, status, detail, bytes and a bar while on its way;
// once finished, its end ("Sent", "Received" with Open) until dismissed.
import type { ReactNode } from "react";
import type { OfferItem } from "../../api/share";
import { sizeText, statusLabel } from "../../share/texts";
import { CoverStack, type CoverLookup } from "./Covers";

export function progressPercent(bytes: number, total: number): number {
  return total > 0 ? Math.min(100, Math.round((bytes / total) * 100)) : 0;
}

export function ProgressCard({
  dir,
  title,
  status,
  detail,
  items,
  bytes,
  total,
  covers,
  onCancel,
  statusText,
  note,
  onOpen,
  onDismiss,
}: {
  dir: "in" | "out";
  title: string;
  status: string;
  detail: string;
  items: readonly OfferItem[];
  bytes: number;
  total: number;
  covers: CoverLookup;
  onCancel?: () => void;
  /** In place of the status's own word. */
  statusText?: string;
  /** A line under the detail (the pair's code while waiting for an answer). */
  note?: ReactNode;
  onOpen?: () => void;
  onDismiss?: () => void;
}) {
  const pct = progressPercent(bytes, total);
  const finished = !!onDismiss;
  return (
    <div className="pln-share-progress" data-dir={dir}>
      <CoverStack series={items.map((i) => i.series)} covers={covers} max={2} />
      <div className="pln-share-progress-body">
        <div className="pln-share-progress-head">
          <span className="pln-share-arrow" aria-hidden="true">
            {dir === "in" ? "↓" : "↑"}
          </span>
          <span className="pln-share-progress-title">{title}</span>
          <span className="pln-share-status" data-status={status}>
            {statusText ?? statusLabel(status)}
          </span>
          {onOpen && (
            <button type="button" className="pln-link" onClick={onOpen}>
              Open
            </button>
          )}
          {onCancel && (
            <button type="button" className="pln-link" onClick={onCancel}>
              Cancel
            </button>
          )}
          {onDismiss && (
            <button type="button" className="pln-link" aria-label={`Dismiss ${title}`} onClick={onDismiss}>
              ×
            </button>
          )}
        </div>
        <div className="pln-dim pln-small">
          {detail}
          {!finished && total > 0 && ` · ${sizeText(bytes) || "0 KB"} of ${sizeText(total)}`}
          {finished && total > 0 && ` · ${sizeText(total)}`}
        </div>
        {note && <div className="pln-small">{note}</div>}
        {!finished && total > 0 && (
          <div
            className="pln-share-bar"
            role="progressbar"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={pct}
            aria-label={title}
          >
            <span style={{ width: `${pct}%` }} />
          </div>
        )}
      </div>
    </div>
  );
}
