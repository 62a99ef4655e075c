// A queued long job: the queue decides when it runs; the job listens to its progress event around the
// command. Outside the shell it answers its empty result at once, without queueing.
import { isDesktop } from "../transport/desktop";
import { invokeWithProgress, type Args } from "../transport/command";
import { enqueue, waitingProgress, type JobKind, type WaitingProgress } from "./jobQueue";

export interface LongJob<T, P> {
  kind: JobKind;
  label: string;
  cmd: string;
  args: Args;
  /** The progress event, or null for jobs whose views listen themselves. */
  event: string | null;
  onProgress?: (p: P | WaitingProgress) => void;
  /** The result of the job when cancelled before it started (only kinds that can be dropped have one). */
  cancelled?: T;
  /** The answer outside the shell. */
  outside: T;
}

export function runLongJob<T, P>(j: LongJob<T, P>): Promise<T> {
  if (!isDesktop) return Promise.resolve(j.outside);
  const { onProgress } = j;
  const cancelled = j.cancelled;
  return enqueue<T>(j.kind, j.label, () => invokeWithProgress<T, P>(j.cmd, j.args, j.event, onProgress), {
    onWait: onProgress ? (head) => onProgress(waitingProgress(head)) : undefined,
    onCancelled: cancelled !== undefined ? () => cancelled : undefined,
  });
}
