// The root's two download dialogs, drawn from what the downloads root keeps of them.
import { lazy, Suspense } from "react";
import type { DownloadDialogsState } from "../../downloads/useDownloadDialogs";

// Drawn only once a view asks; their code loads then.
const DownloadDialog = lazy(() => import("./DownloadDialog").then((m) => ({ default: m.DownloadDialog })));
const OwnedQuestion = lazy(() => import("./OwnedQuestion").then((m) => ({ default: m.OwnedQuestion })));

export function DownloadDialogs({ state }: { state: DownloadDialogsState }) {
  const { open, question } = state;
  if (!open && !question) return null;
  return (
    <Suspense fallback={null}>
      {open && (
        <DownloadDialog
          series={open.series}
          request={open.request}
          tools={state.tools}
          downloadRoot={state.downloadRoot}
          orgDefaults={state.orgDefaults}
          onEnqueue={state.enqueue}
          onClose={state.close}
        />
      )}
      {question && <OwnedQuestion ask={question.ask} copyNames={question.names} onAnswer={state.answer} />}
    </Suspense>
  );
}
