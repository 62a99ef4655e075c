// The virtual grid's arithmetic: columns, row stride and the rows to draw around the visible area.
export const OVERSCAN_ROWS = 3;

export function columnCount(width: number, minColWidth: number, gap: number, columns = 0): number {
  if (columns > 0) return columns;
  return Math.max(1, Math.floor((width + gap) / (minColWidth + gap)));
}

export function columnWidth(width: number, cols: number, gap: number, minColWidth: number): number {
  return width > 0 ? (width - gap * (cols - 1)) / cols : minColWidth;
}

export interface RowRange {
  first: number;
  last: number; // inclusive; -1 when there are no rows
}

/** `top` is the grid's top relative to the scroll container's top (negative once scrolled past). */
export function visibleRows(top: number, viewport: number, stride: number, rows: number): RowRange {
  if (rows <= 0 || stride <= 0) return { first: 0, last: -1 };
  const first = Math.max(0, Math.floor(-top / stride) - OVERSCAN_ROWS);
  const last = Math.min(rows - 1, Math.ceil((viewport - top) / stride) + OVERSCAN_ROWS);
  return { first: Math.min(first, rows - 1), last };
}
