// A long command as the job queue runs it: its name, arguments and progress event stay here in api/, the
// queue only decides when `run` is called.
import { invokeWithProgress, type Args } from "../transport/command";

export interface LongCommand<T, P> {
  run(onProgress?: (p: P) => void): Promise<T>;
}

/** `event` null: the command runs without a listener (views that listen themselves, or no progress). */
export const longCommand = <T, P = never>(cmd: string, args: Args, event: string | null): LongCommand<T, P> => ({
  run: (onProgress) => invokeWithProgress<T, P>(cmd, args, event, onProgress),
});
