// The volumes translating in the background, as the notifications panel's "Queue" tab lists them: the first
// one running (or paused, with a way to resume), the others waiting.
import { resumeTranslationQueue, useTranslationQueue } from "../../translate/queue";

export function TranslationQueueList() {
  const { jobs, paused } = useTranslationQueue();
  if (jobs.length === 0) return null;
  return (
    <ul className="pln-queue" aria-label="Translations">
      {jobs.map((j, i) => {
        const first = i === 0;
        const state = first ? (paused ? "Paused" : "translating") : "waiting";
        return (
          <li key={j.id} className={`pln-queue-row${first && !paused ? " pln-running" : ""}`}>
            <span className="pln-queue-dot" aria-hidden="true" />
            <span className="pln-queue-text">
              <span className="pln-queue-label">{[j.title, j.label].filter(Boolean).join(" · ")}</span>
              <span className="pln-queue-sub pln-dim">
                {`Translation · ${j.done} of ${j.total} pages · ${state}`}
                {first && paused ? ` — ${paused}` : ""}
              </span>
            </span>
            {first && paused && (
              <button type="button" className="pln-btn pln-btn-ghost" onClick={resumeTranslationQueue}>
                Resume
              </button>
            )}
          </li>
        );
      })}
    </ul>
  );
}
