// What the "Send to" and "Import from" dialogs share: their phase texts, the guess warning and the failure.
import type { ReactNode } from "react";
import { ModalActions } from "../../../controls/ModalActions";
import { ModalCard } from "../../../controls/ModalCard";
import type { TrackerAdapter } from "../../../tracking/types";

export const GUESSED =
  "This series' file names carry no chapter numbers, so Pagelin counted its files. Check the number before applying.";

export interface PreviewPhase {
  phase: "numbers" | "match" | "compare" | "send" | "list";
  done: number;
  total: number;
}

export function phaseText(a: TrackerAdapter, p: PreviewPhase | null, first: PreviewPhase["phase"]): string {
  switch (p?.phase ?? first) {
    case "numbers":
      return "Reading chapter numbers from your files";
    case "compare":
      return "Comparing with your list";
    case "send":
      return `Sending to ${a.name}`;
    case "list":
      return `Fetching your ${a.name} list`;
    default:
      return `Matching your series with ${a.name}`;
  }
}

export function PhaseLine({
  a,
  p,
  first,
}: {
  a: TrackerAdapter;
  p: PreviewPhase | null;
  first: PreviewPhase["phase"];
}) {
  return (
    <p role="status" className="pln-hint">
      {phaseText(a, p, first)}
      {p && p.total > 0 ? ` ${p.done} / ${p.total}` : ""}…
    </p>
  );
}

export const failure = (a: TrackerAdapter, e: unknown) =>
  e instanceof Error && e.message ? e.message : `${a.name} didn't answer.`;

export function Failure({ a, error }: { a: TrackerAdapter; error: string }) {
  return (
    <div role="alert">
      <p>
        <strong>Couldn't reach {a.name}</strong>
      </p>
      <p className="pln-hint">{error}</p>
    </div>
  );
}

export function Guessed() {
  return (
    <span className="pln-trk-guess" title={GUESSED}>
      {" "}
      ≈ guessed
    </span>
  );
}

export function Outcome({ title, hint }: { title: string; hint: string }) {
  return (
    <div role="status">
      <p>
        <strong>{title}</strong>
      </p>
      <p className="pln-hint">{hint}</p>
    </div>
  );
}

/** The dialog around a preview: its title, its body, Close, and the ticked rows' action while it applies. */
export function PreviewModal(p: {
  title: string;
  body: ReactNode;
  action: { label: string; disabled: boolean; run: () => void } | null;
  onClose: () => void;
}) {
  return (
    <ModalCard className="pln-modal pln-trk-match" onClose={p.onClose}>
      {(titleId) => (
        <>
          <h2 id={titleId} className="pln-confirm-title">
            {p.title}
          </h2>
          <div className="pln-trk-send">{p.body}</div>
          <ModalActions
            start={
              <button type="button" className="pln-btn" onClick={p.onClose}>
                Close
              </button>
            }
          >
            {p.action && (
              <button
                type="button"
                className="pln-btn pln-btn-accent"
                disabled={p.action.disabled}
                onClick={p.action.run}
              >
                {p.action.label}
              </button>
            )}
          </ModalActions>
        </>
      )}
    </ModalCard>
  );
}
