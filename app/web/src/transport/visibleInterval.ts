// A repeated check that only runs while the page can be seen: a hidden window (minimised, on another
// workspace) wakes for none of them. Shown again, a check whose period went by while hidden runs at once;
// one hidden for less goes on with the period it was in, so a glance away costs no extra run.

/** Runs `run` every `ms` while the page is shown, and with `now` also at once (or as it first shows);
 * returns the stop. */
export function visibleInterval(run: () => void, ms: number, now = false): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let last = now ? -Infinity : Date.now();
  const tick = () => {
    last = Date.now();
    run();
  };
  const clear = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  // One timeout at a time: the first waits what is left of the period, then one a period.
  const schedule = (wait: number) => {
    clear();
    timer = setTimeout(() => {
      tick();
      schedule(ms);
    }, wait);
  };
  const onVisibility = () => {
    if (document.hidden) return clear();
    const left = ms - (Date.now() - last);
    if (left > 0) return schedule(left);
    tick();
    schedule(ms);
  };
  if (!document.hidden) onVisibility();
  document.addEventListener("visibilitychange", onVisibility);
  return () => {
    clear();
    document.removeEventListener("visibilitychange", onVisibility);
  };
}
