// Waiting on the real clock while the test's timers are fake: requests to the local stand-ins travel over real
// sockets. The deadline only catches a hang.
const turn = () => new Promise<void>((r) => setImmediate(r));

export async function until(cond: () => boolean, what = "the condition", step: () => Promise<unknown> = turn) {
  const deadline = performance.now() + 20_000;
  while (!cond()) {
    if (performance.now() > deadline) throw new Error(`gave up waiting for ${what}`);
    await step();
  }
}
