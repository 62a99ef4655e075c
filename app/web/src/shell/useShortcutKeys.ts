// Number keys enter views the way the rail does (so 1 also starts the library at the top).
import { useEffect, useRef } from "react";
import { handleShortcut } from "../frameState/shortcuts";
import { VIEWS } from "./views";

export function useShortcutKeys(activeView: string, openFromRail: (id: string) => void): void {
  const active = useRef(activeView);
  active.current = activeView;
  useEffect(() => {
    const offered = new Set(VIEWS.map((v) => v.id));
    const onKey = (e: KeyboardEvent) =>
      void handleShortcut(e, { activeView: active.current, openView: openFromRail, offered });
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [openFromRail]);
}
