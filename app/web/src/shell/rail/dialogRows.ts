// The customise dialog's rows, and where a drop on one of them lands.
import {
  canMove,
  findDrawer,
  findPlace,
  isDrawer,
  moveTo,
  type ListName,
  type RailLayout,
} from "../../frameState/railLayout";

export type DialogRow =
  | { kind: "head"; list: ListName }
  | { kind: "section"; list: ListName; drawer: string | null; index: number; id: string }
  | { kind: "drawer"; list: ListName; index: number; id: string }
  | { kind: "drawer-end"; list: ListName; index: number; id: string }
  | { kind: "zone-end"; list: ListName };

/** Heads, entries (drawers followed by their items and an end marker) and an end marker per list. */
export function dialogRows(l: RailLayout, offered: (id: string) => boolean): DialogRow[] {
  const rows: DialogRow[] = [];
  for (const list of ["top", "bottom", "hidden"] as const) {
    rows.push({ kind: "head", list });
    const entries = l[list] as (string | { id: string; items: string[] })[];
    entries.forEach((e, index) => {
      if (typeof e === "string") {
        if (offered(e)) rows.push({ kind: "section", list, drawer: null, index, id: e });
        return;
      }
      if (!e.items.some(offered)) return;
      rows.push({ kind: "drawer", list, index, id: e.id });
      e.items.forEach((id, k) => offered(id) && rows.push({ kind: "section", list, drawer: e.id, index: k, id }));
      rows.push({ kind: "drawer-end", list, index, id: e.id });
    });
    rows.push({ kind: "zone-end", list });
  }
  return rows;
}

/** Moves `id` as a drop on `row` asks; a drawer that may not take it gets it beside itself instead. */
export function dropOnRow(l: RailLayout, id: string, row: DialogRow): RailLayout {
  let list: ListName;
  let drawer: string | null = null;
  let index: number;
  switch (row.kind) {
    case "head":
      [list, index] = [row.list, 0];
      break;
    case "zone-end":
      [list, index] = [row.list, l[row.list].length];
      break;
    case "section":
      [list, drawer, index] = [row.list, row.drawer, row.index];
      if (drawer && !canMove(l, id, list, drawer)) [drawer, index] = [null, drawerIndex(l, row.drawer!)];
      break;
    case "drawer":
      [list, drawer, index] = [row.list, row.id, 0];
      if (!canMove(l, id, list, drawer)) [drawer, index] = [null, row.index];
      break;
    case "drawer-end":
      [list, drawer, index] = [row.list, row.id, findDrawer(l, row.id)?.items.length ?? 0];
      if (!canMove(l, id, list, drawer)) [drawer, index] = [null, row.index + 1];
      break;
  }
  const own = findPlace(l, id);
  if (own && own.list === list && own.drawer === drawer && index > own.index) index -= 1;
  return moveTo(l, id, list, drawer, index);
}

const drawerIndex = (l: RailLayout, drawer: string) => {
  for (const z of ["top", "bottom"] as const) {
    const i = l[z].findIndex((e) => isDrawer(e) && e.id === drawer);
    if (i >= 0) return i;
  }
  return 0;
};

/** The row a pointer at `y` drops on: the first whose vertical middle lies below it, else the last. */
export function dropIndex(middles: number[], y: number): number {
  const i = middles.findIndex((m) => m > y);
  return i < 0 ? middles.length - 1 : i;
}
