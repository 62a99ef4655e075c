// Toast notifications every view uses; command failures show as "error" toasts with the back end's sentence.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { errorText } from "../transport/errors";

export type ToastKind = "info" | "success" | "error";
export interface ToastAction {
  label?: string;
  onClick: () => void;
}
export interface Toast {
  id: number;
  message: string;
  kind: ToastKind;
  action: ToastAction | null;
  position: "br" | "tc";
}

export interface ToastApi {
  push: (
    message: string,
    kind?: ToastKind,
    duration?: number | null,
    action?: ToastAction | null,
    position?: "br" | "tc",
  ) => number;
  dismiss: (id: number) => void;
  pause: (id: number) => void;
  resume: (id: number) => void;
  /** Shows a failure (an error object or a rejected command's sentence) as an error toast. */
  error: (e: unknown) => number;
}

const ToastContext = createContext<ToastApi | null>(null);

export function useToasts(): ToastApi {
  const api = useContext(ToastContext);
  if (!api) throw new Error("useToasts outside the toast provider");
  return api;
}

interface Timer {
  handle: ReturnType<typeof setTimeout> | null;
  remaining: number;
  started: number;
}

let nextToastId = 1;
const GLYPH: Record<ToastKind, string> = { success: "✓", error: "!", info: "•" };

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const timers = useRef(new Map<number, Timer>());

  const dismiss = useCallback((id: number) => {
    const t = timers.current.get(id);
    if (t?.handle) clearTimeout(t.handle);
    timers.current.delete(id);
    setToasts((l) => l.filter((x) => x.id !== id));
  }, []);

  const start = useCallback(
    (id: number, ms: number) => {
      timers.current.set(id, { handle: setTimeout(() => dismiss(id), ms), remaining: ms, started: Date.now() });
    },
    [dismiss],
  );

  const push = useCallback<ToastApi["push"]>(
    (message, kind = "info", duration = 4200, action = null, position = "br") => {
      const id = nextToastId++;
      setToasts((l) => [...l, { id, message, kind, action, position }]);
      if (duration && duration > 0) start(id, duration);
      return id;
    },
    [start],
  );

  const pause = useCallback((id: number) => {
    const t = timers.current.get(id);
    if (!t?.handle) return;
    clearTimeout(t.handle);
    t.handle = null;
    t.remaining = Math.max(0, t.remaining - (Date.now() - t.started));
  }, []);

  const resume = useCallback(
    (id: number) => {
      const t = timers.current.get(id);
      if (!t || t.handle) return;
      start(id, t.remaining);
    },
    [start],
  );

  useEffect(() => {
    const all = timers.current;
    return () => all.forEach((t) => t.handle && clearTimeout(t.handle));
  }, []);

  const api = useMemo<ToastApi>(
    () => ({ push, dismiss, pause, resume, error: (e) => push(errorText(e), "error") }),
    [push, dismiss, pause, resume],
  );

  return (
    <ToastContext.Provider value={api}>
      {children}
      {(["br", "tc"] as const).map((pos) => (
        <div key={pos} className={`pln-toasts pln-toasts-${pos}`}>
          {toasts
            .filter((t) => t.position === pos)
            .map((t) => (
              <div
                key={t.id}
                className={`pln-toast pln-toast-${t.kind}`}
                role={t.kind === "error" ? "alert" : "status"}
                onClick={() => dismiss(t.id)}
                onMouseEnter={() => pause(t.id)}
                onMouseLeave={() => resume(t.id)}
              >
                <span className="pln-toast-glyph" aria-hidden="true">
                  {GLYPH[t.kind]}
                </span>
                <span className="pln-toast-message">{t.message}</span>
                {t.action && (
                  <button
                    type="button"
                    className="pln-toast-action"
                    onClick={(e) => {
                      e.stopPropagation();
                      try {
                        t.action?.onClick();
                      } catch {
                        /* the toast goes away all the same */
                      }
                      dismiss(t.id);
                    }}
                  >
                    {t.action.label ?? "View"}
                  </button>
                )}
              </div>
            ))}
        </div>
      ))}
    </ToastContext.Provider>
  );
}
