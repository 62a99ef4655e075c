// What the root does for Optimize: one state for the window's whole run (its runs, results and settings
// outlast the view), fed the library, the current series and whether a half shows it.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import type { AskConfirm } from "../controls/confirm";
import type { ToastKind } from "../controls/toasts";
import type { LibrarySeries } from "../library/types";
import { amendActivity, logActivity } from "../notify/activity";
import { logActivity as logRemoteActivity } from "../opds/activityLog";
import { OptimizeState } from "./optimizeState";

interface Inputs {
  toast: (text: string, kind?: ToastKind) => unknown;
  askConfirm: AskConfirm;
  library: LibrarySeries[];
  openSeries: LibrarySeries | null;
  /** The views the two halves show. */
  halves: { a: string; b: string | null };
}

export function useOptimizeRoot({ toast, askConfirm, library, openSeries, halves }: Inputs) {
  const toastRef = useRef(toast);
  toastRef.current = toast;
  const [state] = useState(
    () =>
      new OptimizeState({
        toast: (text, kind) => toastRef.current(text, kind),
        askConfirm,
        logActivity: (kind, title, detail, outputDir) => {
          logActivity(kind, { title, detail, ...(outputDir ? { outputDir } : {}) });
          logRemoteActivity(kind, title, detail);
        },
        undoneActivity: (outputDir) =>
          amendActivity((e) => e.type === "optimize" && e.outputDir === outputDir, { undone: true }),
      }),
  );
  const busy = useSyncExternalStore(state.subscribe, () => state.busy);
  const currentSeries = useRef<LibrarySeries | null>(null);
  currentSeries.current = openSeries ?? library.find((s) => !!s.path) ?? null;
  // However the view is reached, a first visit starts on the current series.
  const [beforeOpen] = useState(() => (id: string) => {
    if (id === "optimize") state.seedFromSeries(currentSeries.current);
  });
  useEffect(() => state.setLibrary(library), [state, library]);
  useEffect(() => state.setCurrentSeries(openSeries), [state, openSeries]);
  const shown = [halves.a, halves.b].some((v) => v === "optimize" || v === "share");
  useEffect(() => state.setVisible(shown), [state, shown]);
  return { state, busy, beforeOpen };
}
