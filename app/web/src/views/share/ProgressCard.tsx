// One transfer on its way, either direction: covers, arrow, title, status, detail, bytes and a bar.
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
}) {
  const pct = progressPercent(bytes, total);
  return (
    <div className="pln-share-progress" data-dir={dir}>
      <CoverStack series={items.map((i) => i.series)} covers={covers} max={2} />
      <div className="pln-share-progress-body">
        <div className="pln-share-progress-head">
          <span className="pln-share-arrow" aria-hidden="true">
            {dir === "in" ? "↓" : "↑"}
          </span>
          <span className="pln-share-progress-title">{title}</span>
          <span className="pln-share-status">{statusLabel(status)}</span>
          {onCancel && (
            <button type="button" className="pln-link" onClick={onCancel}>
              Cancel
            </button>
          )}
        </div>
        <div className="pln-dim pln-small">
          {detail}
          {total > 0 && ` · ${sizeText(bytes) || "0 KB"} of ${sizeText(total)}`}
        </div>
        {total > 0 && (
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
