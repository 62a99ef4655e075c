// A one-shot timer that can be put aside and taken up again with the time it had left: motion that only
// decorates stops while nobody can see the window and carries on from where it was when they can again.

export interface PausableTimer {
  pause(): void;
  resume(): void;
  cancel(): void;
}

export function pausableTimer(ms: number, fire: () => void, paused = false): PausableTimer {
  let left = ms;
  let started = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let done = false;
  const resume = () => {
    if (done || timer) return;
    started = Date.now();
    timer = setTimeout(() => {
      timer = null;
      done = true;
      fire();
    }, left);
  };
  const pause = () => {
    if (!timer) return;
    clearTimeout(timer);
    timer = null;
    left = Math.max(0, left - (Date.now() - started));
  };
  if (!paused) resume();
  return {
    pause,
    resume,
    cancel: () => {
      pause();
      done = true;
    },
  };
}
