// Events among front-end modules: dispatched on the page's window, named "pagelin:" and a topic; they never
// reach the back end.
import { useEffect, useRef, useState } from "react";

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

/** Settings kept in storage, as a hook: read once, read again when `changed` or a settings sync is announced,
 *  and replaced by what `update` answers. */
export function useStoredSettings<T, P>(
  read: () => T,
  update: (patch: P) => T,
  changed: PagelinTopic,
): [T, (patch: P) => void] {
  const [value, setValue] = useState(read);
  useWindowEvent(changed, () => setValue(read()));
  useWindowEvent("pagelin:settings-synced", () => setValue(read()));
  return [value, (patch) => setValue(update(patch))];
}
