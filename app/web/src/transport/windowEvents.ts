// Events among front-end modules: dispatched on the page's window, named "pagelin:" and a topic; they never
// reach the back end.
import { useEffect, useRef } from "react";

export type PagelinTopic = `pagelin:${string}`;

export function emitWindowEvent(name: PagelinTopic, detail?: unknown): void {
  window.dispatchEvent(new CustomEvent(name, { detail }));
}

export function onWindowEvent(name: PagelinTopic, handler: (detail: unknown) => void): () => void {
  const h = (e: Event) => handler((e as CustomEvent).detail);
  window.addEventListener(name, h);
  return () => window.removeEventListener(name, h);
}

export function useWindowEvent(name: PagelinTopic, handler: (detail: unknown) => void): void {
  const ref = useRef(handler);
  ref.current = handler;
  useEffect(() => onWindowEvent(name, (d) => ref.current(d)), [name]);
}
