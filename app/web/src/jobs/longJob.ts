// A queued long job: the queue decides when it runs; the job listens to its progress event around the
// command. Outside the shell it answers its empty result at once, without queueing.
import { isDesktop } from "../transport/desktop";
import type { LongCommand } from "../api/longCommand";
import { enqueue, waitingProgress, type JobKind, type WaitingProgress } from "./jobQueue";

export interface LongJob<T, P> {
  kind: JobKind;
  label: string;
  command: LongCommand<T, P>;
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
  return enqueue<T>(j.kind, j.label, () => j.command.run(onProgress), {
    onWait: onProgress ? (head) => onProgress(waitingProgress(head)) : undefined,
    onCancelled: cancelled !== undefined ? () => cancelled : undefined,
  });
}
