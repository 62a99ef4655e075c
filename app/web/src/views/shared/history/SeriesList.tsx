// The left column: one button per series with saved pages.
import { memo } from "react";
import type { HistorySeries } from "../../../api/translate";
import { seriesLine } from "../../../translate/history/historyText";

export const SeriesList = memo(function SeriesList({
  list,
  selected,
  select,
}: {
  list: HistorySeries[] | null;
  selected: string;
  select: (series: string) => void;
}) {
  return (
    <nav className="pln-trh-series" aria-label="Series with saved translations">
      {!list && <p className="pln-dim">Loading…</p>}
      {list?.map((s) => (
        <button
          key={s.series}
          type="button"
          className={`pln-trh-series-btn${s.series === selected ? " pln-active" : ""}`}
          aria-current={s.series === selected ? "true" : undefined}
          title={s.series}
          onClick={() => select(s.series)}
        >
          <span className="pln-trh-series-title">{s.title}</span>
          <span className="pln-trh-series-line">{seriesLine(s)}</span>
        </button>
      ))}
    </nav>
  );
});
