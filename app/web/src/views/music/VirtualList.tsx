// A long list in a 300 px window (only the rows in view and four above and below it exist), and the search
// field that filters one.
import { useRef, type ReactNode } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";

export const ROW_HEIGHT = 46;
const WINDOW = 300;

export function VirtualList<T>({
  items,
  rowKey,
  row,
  label,
}: {
  items: readonly T[];
  rowKey: (item: T, index: number) => string;
  row: (item: T, index: number) => ReactNode;
  label: string;
}) {
  const box = useRef<HTMLDivElement>(null);
  // The virtualizer re-renders the list from its own scroll state; nothing here is memoized on it.
  // eslint-disable-next-line react-hooks/incompatible-library
  const v = useVirtualizer({
    count: items.length,
    getScrollElement: () => box.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: 4,
    initialRect: { width: 320, height: WINDOW },
    getItemKey: (i) => rowKey(items[i], i),
  });
  return (
    <div
      ref={box}
      className="pln-mp-list"
      style={{ height: Math.min(WINDOW, items.length * ROW_HEIGHT) }}
      role="list"
      aria-label={label}
    >
      <div style={{ height: v.getTotalSize(), position: "relative" }}>
        {v.getVirtualItems().map((vi) => (
          <div
            key={vi.key}
            role="listitem"
            className="pln-mp-list-row"
            style={{ transform: `translateY(${vi.start}px)`, height: ROW_HEIGHT }}
          >
            {row(items[vi.index], vi.index)}
          </div>
        ))}
      </div>
    </div>
  );
}

export function SearchField({
  label,
  value,
  onChange,
}: {
  label: string;
  value: string;
  onChange: (v: string) => void;
}) {
  return (
    <input
      className="pln-input pln-mp-search"
      type="search"
      placeholder={label}
      aria-label={label}
      value={value}
      onChange={(ev) => onChange(ev.target.value)}
    />
  );
}
