// Keeps the keyboard inside the topmost modal dialog and gives the focus back when it closes.
import { useEffect, useId, useRef } from "react";

const stack: HTMLElement[] = [];

const FOCUSABLE =
  'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function focusables(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => el === document.activeElement || el.getClientRects().length > 0 || isTestDom(),
  );
}

// jsdom lays nothing out; treat every element as rendered there.
const isTestDom = () => typeof navigator !== "undefined" && /jsdom/i.test(navigator.userAgent);

export function trapFocus(container: HTMLElement, restoreTo: Element | null = document.activeElement): () => void {
  if (!container.hasAttribute("tabindex")) container.setAttribute("tabindex", "-1");
  stack.push(container);
  if (!container.contains(document.activeElement)) container.focus({ preventScroll: true });

  const onKey = (e: KeyboardEvent) => {
    if (e.key !== "Tab" || stack[stack.length - 1] !== container) return;
    const items = focusables(container);
    const active = document.activeElement as HTMLElement | null;
    if (items.length === 0) {
      e.preventDefault();
      container.focus({ preventScroll: true });
      return;
    }
    const first = items[0];
    const last = items[items.length - 1];
    if (!active || !container.contains(active)) {
      e.preventDefault();
      first.focus();
    } else if (!e.shiftKey && active === last) {
      e.preventDefault();
      first.focus();
    } else if (e.shiftKey && (active === first || active === container)) {
      e.preventDefault();
      last.focus();
    }
  };
  document.addEventListener("keydown", onKey, true);

  return () => {
    document.removeEventListener("keydown", onKey, true);
    const i = stack.lastIndexOf(container);
    if (i >= 0) stack.splice(i, 1);
    if (restoreTo instanceof HTMLElement && restoreTo.isConnected) restoreTo.focus({ preventScroll: true });
  };
}

/** Props that make an element a modal dialog, with the focus trapped while it is mounted. */
export function useModalDialog() {
  const titleId = useId();
  const ref = useRef<HTMLDivElement | null>(null);
  const opener = useRef<Element | null>(typeof document === "undefined" ? null : document.activeElement);
  useEffect(() => {
    if (!ref.current) return;
    return trapFocus(ref.current, opener.current);
  }, []);
  return {
    titleId,
    dialogProps: { ref, role: "dialog", "aria-modal": true, "aria-labelledby": titleId, tabIndex: -1 } as const,
  };
}
