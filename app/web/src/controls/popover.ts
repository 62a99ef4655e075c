import { useEffect, useState } from "react";

export type PopoverState = "closed" | "open" | "closing";

/** Mounts on open and runs the opening transition two frames later; unmounts after the closing time. */
export function usePopoverState(open: boolean, closingMs = 120): [boolean, PopoverState] {
  const [mounted, setMounted] = useState(open);
  const [state, setState] = useState<PopoverState>(open ? "open" : "closed");
  useEffect(() => {
    if (open) {
      setMounted(true);
      setState((s) => (s === "open" ? s : "closed"));
      let f2 = 0;
      const f1 = requestAnimationFrame(() => {
        f2 = requestAnimationFrame(() => setState("open"));
      });
      return () => {
        cancelAnimationFrame(f1);
        cancelAnimationFrame(f2);
      };
    }
    setState((s) => (s === "closed" ? s : "closing"));
    const t = setTimeout(() => {
      setMounted(false);
      setState("closed");
    }, closingMs);
    return () => clearTimeout(t);
  }, [open, closingMs]);
  return [mounted, state];
}
