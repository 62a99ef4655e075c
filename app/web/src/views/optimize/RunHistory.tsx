// The Optimize view's run history in the shell's history dialog, with undo of a run's output folder.
import { formatSize, plural } from "../../controls/format";
import { baseName } from "../../jobs/jobQueue";
import type { OptimizeRun } from "../../optimize/records";
import { HistoryDialog } from "../../controls/HistoryDialog";

/** "<picked> picked" or "<files> file(s)", the format and quality, gray, what it saved, and when. */
export function runMeta(r: OptimizeRun): string {
  let text = r.picked > 0 ? `${r.picked} picked` : `${r.files} ${plural(r.files, "file")}`;
  text += ` · ${r.format.toUpperCase()} q${r.quality}`;
  if (r.grayscale) text += " · gray";
  if (r.outputBytes < r.inputBytes) text += ` · \u2212${formatSize(r.inputBytes - r.outputBytes)}`;
  const when = new Date(r.at);
  return Number.isNaN(when.getTime()) ? text : `${text} · ${when.toLocaleString()}`;
}

/** The undo question, naming the other runs that share the output folder and go with it. */
export function runConfirm(r: OptimizeRun, history: readonly OptimizeRun[]): string {
  const others = history.filter((h) => h !== r && h.outputDir === r.outputDir).length;
  const also = others > 0 ? ` This also undoes ${others} other ${plural(others, "run")} saved there.` : "";
  return `Delete the “${baseName(r.outputDir)}” folder? Originals stay untouched.${also}`;
}

export function RunHistory({
  history,
  onUndo,
  onClose,
}: {
  history: readonly OptimizeRun[];
  onUndo: (r: OptimizeRun) => void;
  onClose: () => void;
}) {
  return (
    <HistoryDialog
      history={history}
      onUndo={onUndo}
      onClose={onClose}
      heading="Recent optimize operations"
      note="Undo deletes the run's optimized folder. Originals are never touched."
      meta={runMeta}
      emptyText="No optimize runs yet. Each finished run shows up here so you can undo it."
      confirmText={(r) => runConfirm(r, history)}
    />
  );
}
