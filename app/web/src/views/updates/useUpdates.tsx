// The root's update state: the pending update, the start-up check and the one update dialog.
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { checkForUpdate, outcomeSentence, type DialogOutcome, type UpdateInfo } from "../../updates/updates";
import type { UpdatesApi } from "../../updates/updatesApi";

// Drawn only when an update is offered; its code loads then.
const UpdateDialog = lazy(() => import("./UpdateDialog").then((m) => ({ default: m.UpdateDialog })));

interface OpenDialog {
  update: UpdateInfo;
  resolve: (sentence: string) => void;
}

/** `tell` shows the sentence a dialog opened by the start-up check ends with. */
export function useUpdates(
  currentVersion: string,
  tell: (sentence: string) => void,
): { api: UpdatesApi; dialog: ReactNode } {
  const tellRef = useRef(tell);
  tellRef.current = tell;
  const [pending, setPending] = useState<UpdateInfo | null>(null);
  const [open, setOpen] = useState<OpenDialog | null>(null);
  const openRef = useRef<OpenDialog | null>(null);

  const finish = useCallback((outcome: DialogOutcome) => {
    const d = openRef.current;
    if (!d) return;
    openRef.current = null;
    setOpen(null);
    if (outcome === "installed") setPending(null);
    d.resolve(outcomeSentence(outcome, d.update.version));
  }, []);

  const offer = useCallback(
    (update: UpdateInfo) =>
      new Promise<string>((resolve) => {
        // A second offer replaces the dialog; the first caller hears "later".
        if (openRef.current) finish("later");
        const d = { update, resolve };
        openRef.current = d;
        setOpen(d);
      }),
    [finish],
  );

  useEffect(() => {
    let alive = true;
    // Once at start; a failure does nothing.
    void checkForUpdate().then((r) => {
      if (!alive || r.status !== "available") return;
      setPending(r.update);
      void offer(r.update).then((sentence) => tellRef.current(sentence));
    });
    return () => {
      alive = false;
    };
  }, [offer]);

  const dialog = open ? (
    <Suspense fallback={null}>
      <UpdateDialog key={open.update.rid} update={open.update} currentVersion={currentVersion} onClose={finish} />
    </Suspense>
  ) : null;
  const api = useMemo(() => ({ pending, setPending, offer }), [pending, offer]);
  return { api, dialog };
}
