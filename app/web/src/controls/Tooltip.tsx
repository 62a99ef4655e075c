// An explicit tooltip: a title, an optional body and a coloured dot, for help icons.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { MARGIN, placeTooltip } from "./tooltipPlacement";

export interface TooltipProps {
  title: ReactNode;
  body?: ReactNode;
  tone?: string;
  clickable?: boolean;
  width?: number;
  children: ReactNode;
}

const canHover = () => {
  try {
    return window.matchMedia?.("(hover: hover)").matches ?? true;
  } catch {
    return true;
  }
};

export function Tooltip({ title, body, tone, clickable = false, width = 260, children }: TooltipProps) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLSpanElement>(null);
  const tip = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);

  useLayoutEffect(() => {
    if (!open || !anchor.current || !tip.current) return setPos(null);
    const r = anchor.current.getBoundingClientRect();
    const t = tip.current.getBoundingClientRect();
    setPos(placeTooltip(r, t, { width: window.innerWidth, height: window.innerHeight }, null));
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.stopPropagation();
        e.preventDefault();
        setOpen(false);
      }
    };
    const onScroll = () => setOpen(false);
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("scroll", onScroll, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("scroll", onScroll, true);
    };
  }, [open]);

  return (
    <span
      ref={anchor}
      className="pln-tip-anchor"
      tabIndex={0}
      onMouseEnter={() => canHover() && setOpen(true)}
      onMouseLeave={() => setOpen(false)}
      onFocus={() => setOpen(true)}
      onBlur={() => setOpen(false)}
      onClick={clickable ? () => setOpen((o) => !o) : undefined}
    >
      {children}
      {open &&
        createPortal(
          <div
            ref={tip}
            className="pln-tooltip pln-tooltip-rich pln-tooltip-visible"
            aria-hidden="true"
            style={{
              position: "fixed",
              maxWidth: Math.min(width, window.innerWidth - 2 * MARGIN),
              left: pos?.left ?? 0,
              top: pos?.top ?? 0,
              visibility: pos ? "visible" : "hidden",
            }}
          >
            <div className="pln-tooltip-title">
              {tone && <span className="pln-tooltip-dot" style={{ background: tone }} />}
              {title}
            </div>
            {body != null && <div className="pln-tooltip-body">{body}</div>}
          </div>,
          document.body,
        )}
    </span>
  );
}
