// The Duplicates view's top row: the series, what was found, the scan's kind and the Scan / Stop button.
import { useCallback, useRef } from "react";
import { counted } from "../../controls/format";
import { stopDuplicateScan } from "../../dedup/dedupJobs";
import type { DuplicatesState } from "../../dedup/useDuplicates";
import { ScanOptions } from "./ScanOptions";

export function ScanBar({ dd }: { dd: DuplicatesState }) {
  const { series, result, groups, copies, scanning, typeText, optionsOpen, setOptionsOpen, exact, similar } = dd;
  const typeButton = useRef<HTMLButtonElement>(null);
  const closeOptions = useCallback(
    (refocus: boolean) => {
      setOptionsOpen(false);
      if (refocus) typeButton.current?.focus();
    },
    [setOptionsOpen],
  );
  const scanButtonTitle = !series ? "Pick a series first" : !exact && !similar ? "Pick exact or similar" : undefined;
  return (
    <div className="pln-dd-top">
      <span className="pln-dd-title">{series ? series.title : "No series picked"}</span>
      {result && groups.length > 0 && !scanning && (
        <span className="pln-dd-chip">
          {counted(groups.length, "group")} · {counted(copies, "copy", "copies")}
        </span>
      )}
      <span className="pln-dd-spacer" />
      <div className="pln-dd-type-wrap">
        <button
          ref={typeButton}
          type="button"
          className={`pln-dd-type${typeText ? "" : " pln-dd-danger-text"}`}
          disabled={scanning}
          aria-expanded={optionsOpen}
          onClick={() => setOptionsOpen((o) => !o)}
        >
          {typeText || "Pick a scan type"} ▾
        </button>
        {optionsOpen && (
          <ScanOptions
            exact={exact}
            similar={similar}
            threshold={dd.threshold}
            cores={dd.cores}
            threads={dd.threadValue}
            onExact={dd.setExact}
            onSimilar={dd.setSimilar}
            onThreshold={dd.setThreshold}
            onThreads={dd.setThreads}
            onClose={closeOptions}
            anchor={typeButton}
          />
        )}
      </div>
      {scanning ? (
        <button type="button" className="pln-dd-scan pln-dd-stop" onClick={stopDuplicateScan}>
          Stop
        </button>
      ) : (
        <button
          type="button"
          className="pln-dd-scan"
          disabled={!series || (!exact && !similar)}
          title={scanButtonTitle}
          onClick={dd.scan}
        >
          {result ? "Re-scan" : "Scan"}
        </button>
      )}
    </div>
  );
}
