// React's scheduler hands work to itself through a MessageChannel unless the page has a setImmediate. In the
// desktop web view every MessageChannel message travels through the network process, so each render of an
// idle window (the title-bar meter's, every two seconds) woke three processes; a message to the window
// itself stays in the page. Imported first, before React reads the global.

type Task = () => void;

export interface Immediate {
  set(task: Task): number;
  clear(id: number): void;
}

/** A setImmediate over messages the window posts to itself; tasks run in the order they were set. */
export function windowImmediate(win: Window): Immediate {
  const tag = `pln-immediate-${Math.random().toString(36).slice(2)}`;
  const pending = new Map<number, Task>();
  let last = 0;
  win.addEventListener("message", (e) => {
    if (e.data !== tag) return;
    e.stopImmediatePropagation();
    // One message per task; a cleared task's message finds the next one or nothing.
    const first = pending.entries().next();
    if (first.done) return;
    pending.delete(first.value[0]);
    first.value[1]();
  });
  return {
    set(task) {
      pending.set(++last, task);
      win.postMessage(tag, "*");
      return last;
    },
    clear(id) {
      pending.delete(id);
    },
  };
}

const scope = globalThis as { setImmediate?: unknown; clearImmediate?: unknown };
if (typeof window !== "undefined" && typeof scope.setImmediate === "undefined") {
  const immediate = windowImmediate(window);
  scope.setImmediate = immediate.set;
  scope.clearImmediate = immediate.clear;
}
