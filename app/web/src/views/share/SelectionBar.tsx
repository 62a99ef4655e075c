// The bar under the Send tab while something is picked: what, how much, per series, and the next step.
import type { SendItem } from "../../api/share";
import { itemSummary, sizeText, totalSize } from "../../share/texts";
import type { ShareSwitch } from "../../share/useShareSwitch";
import { CoverStack, SeriesCover, type CoverLookup } from "./Covers";
import { SwitchButton } from "./ReceiveTab";

export function SelectionBar({
  picked,
  covers,
  running,
  starting,
  peers,
  sw,
  onClear,
  onRemoveSeries,
}: {
  picked: SendItem[];
  covers: CoverLookup;
  running: boolean;
  starting: boolean;
  peers: number;
  sw: ShareSwitch;
  onClear: () => void;
  onRemoveSeries: (series: string) => void;
}) {
  const bySeries = new Map<string, number>();
  for (const i of picked) bySeries.set(i.series, (bySeries.get(i.series) ?? 0) + 1);
  const size = sizeText(totalSize(picked));
  return (
    <div className="pln-share-selection" role="region" aria-label="Selection">
      <CoverStack series={[...bySeries.keys()]} covers={covers} max={4} more={false} />
      <div className="pln-share-selection-what">
        <strong>{itemSummary(picked)}</strong>
        {size && <span className="pln-dim"> · {size}</span>}
        <button type="button" className="pln-link" onClick={onClear}>
          Clear all
        </button>
      </div>
      <ul className="pln-share-selection-series">
        {[...bySeries].map(([series, n]) => (
          <li key={series} className="pln-share-chip">
            <SeriesCover title={series} covers={covers} />
            <span>{series}</span>
            <span className="pln-dim">{n}</span>
            <button type="button" aria-label={`Remove ${series}`} onClick={() => onRemoveSeries(series)}>
              ×
            </button>
          </li>
        ))}
      </ul>
      <div className="pln-share-selection-next">
        {running ? (
          <span>{starting ? "Sending…" : peers > 0 ? "Now choose a device" : "Looking for devices…"}</span>
        ) : (
          <SwitchButton sw={sw} />
        )}
      </div>
    </div>
  );
}
