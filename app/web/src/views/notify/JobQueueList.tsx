// The rows of the job queue as the notifications panel's "Queue" tab shows them.
import { useEffect, useState } from "react";
import { cancelJob, formatElapsed, kindName, useJobQueue } from "../../jobs/jobQueue";

export const EMPTY_QUEUE_TEXT =
  "Nothing running. When you start several Organize, Optimize or Duplicates jobs, they line up here and run one at a time — as do volumes translating in the background.";

/** `busyElsewhere`: a background translation or a pending download, which the panel lists itself. */
export function JobQueueList({ busyElsewhere = false }: { busyElsewhere?: boolean }) {
  const jobs = useJobQueue();
  const [now, setNow] = useState(() => Date.now());
  const anyRunning = jobs.some((j) => j.running);

  useEffect(() => {
    if (!anyRunning) return;
    setNow(Date.now());
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, [anyRunning]);

  if (jobs.length === 0) return busyElsewhere ? null : <p className="pln-queue-empty pln-hint">{EMPTY_QUEUE_TEXT}</p>;

  let waiting = 0;
  return (
    <ul className="pln-queue">
      {jobs.map((j) => {
        const state = j.running ? `running ${formatElapsed(now - j.startedAt)}` : `waiting · #${++waiting} in line`;
        return (
          <li key={j.id} className={`pln-queue-row${j.running ? " pln-running" : ""}`}>
            <span className="pln-queue-dot" aria-hidden="true" />
            <span className="pln-queue-text">
              <span className="pln-queue-label">{j.label}</span>
              <span className="pln-queue-sub pln-dim">
                {kindName(j.kind)} · {state}
              </span>
            </span>
            {j.canCancel && (
              <button
                type="button"
                className="pln-btn pln-btn-ghost"
                title={j.running ? "Stop this job" : "Remove from the queue"}
                onClick={() => cancelJob(j.id)}
              >
                {j.running ? "Stop" : "Remove"}
              </button>
            )}
          </li>
        );
      })}
    </ul>
  );
}
