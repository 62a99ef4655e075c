// A grid that draws only the rows near the visible area, with empty space above and below so the scroll
// height stays that of the whole list.
import { useCallback, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { columnCount, columnWidth, visibleRows } from "../../browse/gridMath";
import { scrollParent, viewportOf } from "../../browse/scrollParent";

export interface VirtualGridProps<T> {
  items: T[];
  renderItem: (item: T, index: number) => ReactNode;
  getKey: (item: T, index: number) => string;
  minColWidth?: number;
  columns?: number;
  gap?: number;
  rowGap?: number;
  estimateRowHeight?: (colWidth: number) => number;
  className?: string;
}

const defaultEstimate = (w: number) => 1.5 * w;

export function VirtualGrid<T>({
  items,
  renderItem,
  getKey,
  minColWidth = 178,
  columns = 0,
  gap = 24,
  rowGap = gap,
  estimateRowHeight = defaultEstimate,
  className,
}: VirtualGridProps<T>) {
  const ref = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  const [measured, setMeasured] = useState<{ height: number; colWidth: number } | null>(null);
  const [range, setRange] = useState({ first: 0, last: -1 });

  const cols = columnCount(width, minColWidth, gap, columns);
  const colW = columnWidth(width, cols, gap, minColWidth);
  const rowHeight = measured
    ? measured.height + estimateRowHeight(colW) - estimateRowHeight(measured.colWidth)
    : estimateRowHeight(colW);
  const stride = rowHeight + rowGap;
  const rows = Math.ceil(items.length / cols);

  const update = useCallback(() => {
    const el = ref.current;
    if (!el) return;
    const view = viewportOf(scrollParent(el));
    const top = el.getBoundingClientRect().top - view.top;
    const next = visibleRows(top, view.height, stride, rows);
    setRange((r) => (r.first === next.first && r.last === next.last ? r : next));
  }, [stride, rows]);

  // Width changes apply before the next paint, so no frame shows the wrong column count.
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const read = () => {
      const cs = getComputedStyle(el);
      const w = el.clientWidth - (parseFloat(cs.paddingLeft) || 0) - (parseFloat(cs.paddingRight) || 0);
      setWidth((old) => (old === w ? old : w));
    };
    read();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(read);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  useLayoutEffect(() => {
    update();
    const container = scrollParent(ref.current);
    const target: HTMLElement | Window = container ?? window;
    target.addEventListener("scroll", update, { passive: true });
    window.addEventListener("resize", update);
    return () => {
      target.removeEventListener("scroll", update);
      window.removeEventListener("resize", update);
    };
  }, [update]);

  // The first drawn item's height corrects the estimate. It is read at once only when nothing was measured
  // at this column width: while scrolling, a read here would force a layout in every commit, and the
  // observer reports the new first item's size after the browser's own layout anyway.
  const measuredAt = useRef<number | null>(null);
  useLayoutEffect(() => {
    const first = ref.current?.querySelector<HTMLElement>("[data-vg-item]");
    if (!first) return;
    const measure = (h: number) => {
      if (h <= 0) return;
      measuredAt.current = colW;
      setMeasured((m) => (m && Math.abs(m.height - h) <= 0.5 ? m : { height: h, colWidth: colW }));
    };
    if (typeof ResizeObserver === "undefined" || measuredAt.current !== colW)
      measure(first.getBoundingClientRect().height);
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver((entries) => {
      const box = entries[entries.length - 1]?.borderBoxSize?.[0];
      measure(box ? box.blockSize : first.getBoundingClientRect().height);
    });
    ro.observe(first);
    return () => ro.disconnect();
  }, [range.first, colW, items.length]);

  const first = Math.min(range.first, Math.max(0, rows - 1));
  const last = Math.min(range.last, rows - 1);
  const drawnRows = last >= first ? last - first + 1 : 0;
  const start = first * cols;
  const end = Math.min(items.length, (last + 1) * cols);
  const shown: ReactNode[] = [];
  for (let i = start; i < end; i++) {
    const item = items[i]!;
    shown.push(
      <div key={getKey(item, i)} data-vg-item="" className="pln-vg-item">
        {renderItem(item, i)}
      </div>,
    );
  }
  return (
    <div ref={ref} className={`pln-vg${className ? " " + className : ""}`}>
      <div style={{ height: first * stride }} aria-hidden="true" />
      <div
        className="pln-vg-rows"
        style={{ display: "grid", gridTemplateColumns: `repeat(${cols}, minmax(0, 1fr))`, columnGap: gap, rowGap }}
      >
        {shown}
      </div>
      <div style={{ height: Math.max(0, rows - first - drawnRows) * stride }} aria-hidden="true" />
    </div>
  );
}
