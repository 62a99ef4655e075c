// The rail's layout: two zones of sections and named drawers, plus the hidden list. Every read and every
// write goes through `normalizeLayout`, so whatever is stored can never break the rail.
import { list } from "../store/narrow";
import { readJson, writeJson } from "../store/storage";
import { emitWindowEvent } from "../transport/windowEvents";
import { RAIL_LAYOUT_KEY } from "../store/keys";

export interface RailSection {
  id: string;
  label: string;
  title: string;
}

export const RAIL_SECTIONS: RailSection[] = [
  { id: "library", label: "Library", title: "Library (all folders)" },
  { id: "discover", label: "Discover", title: "Discover" },
  { id: "collections", label: "Collections", title: "Collections" },
  { id: "social", label: "Social", title: "Social" },
  { id: "organize", label: "Organize", title: "Organize" },
  { id: "optimize", label: "Optimize", title: "Optimize images" },
  { id: "duplicates", label: "Duplicates", title: "Duplicate pages" },
  { id: "pages", label: "Pages", title: "Page editor" },
  { id: "flows", label: "Flows", title: "Flows" },
  { id: "plugins", label: "Plugins", title: "Plugins" },
  { id: "downloads", label: "Downloads", title: "Downloads" },
  { id: "share", label: "Share", title: "Pagelin Share" },
  { id: "requests", label: "Requests", title: "Requests" },
  { id: "settings", label: "Settings", title: "Settings" },
];

export const DRAWER_NAME_MAX = 40;
const SECTION_IDS = new Set(RAIL_SECTIONS.map((s) => s.id));
export const isSection = (id: unknown): id is string => typeof id === "string" && SECTION_IDS.has(id);
export const isPinned = (id: string) => id === "library" || id === "settings";
export const sectionLabel = (id: string) => RAIL_SECTIONS.find((s) => s.id === id)?.label ?? id;

export interface Drawer {
  id: string;
  name: string;
  items: string[];
}
export type Entry = string | Drawer;
export type Zone = "top" | "bottom";
export type ListName = Zone | "hidden";
export interface RailLayout {
  top: Entry[];
  bottom: Entry[];
  hidden: string[];
}

export const isDrawer = (e: Entry): e is Drawer => typeof e !== "string";
export const entryId = (e: Entry) => (isDrawer(e) ? e.id : e);

export function defaultLayout(): RailLayout {
  return {
    top: [
      "library",
      "discover",
      "collections",
      "social",
      "organize",
      { id: "pro", name: "Tools", items: ["optimize", "duplicates", "pages", "flows"] },
    ],
    bottom: ["plugins", "downloads", "share", "requests", "settings"],
    hidden: [],
  };
}

/** Each section's zone in the default layout, drawers flattened. */
const DEFAULT_ZONE: Record<string, Zone> = (() => {
  const d = defaultLayout();
  const out: Record<string, Zone> = {};
  for (const zone of ["top", "bottom"] as const)
    for (const e of d[zone]) for (const id of isDrawer(e) ? e.items : [e]) out[id] = zone;
  return out;
})();

export function cutDrawerName(name: unknown): string {
  if (typeof name !== "string" || name.trim() === "") return "Drawer";
  return [...name].slice(0, DRAWER_NAME_MAX).join("");
}

export function normalizeLayout(raw: unknown): RailLayout {
  const src =
    raw && typeof raw === "object" && !Array.isArray(raw) ? (raw as Record<string, unknown>) : defaultLayout();
  const seen = new Set<string>();
  const out: RailLayout = { top: [], bottom: [], hidden: [] };
  const fresh = (id: unknown): id is string => isSection(id) && !seen.has(id);

  for (const zone of ["top", "bottom"] as const) {
    for (const e of list(src[zone])) {
      if (typeof e === "string") {
        if (fresh(e)) {
          seen.add(e);
          out[zone].push(e);
        }
        continue;
      }
      if (!e || typeof e !== "object") continue;
      const d = e as Record<string, unknown>;
      if (typeof d.id !== "string" || isSection(d.id) || seen.has(d.id)) continue;
      seen.add(d.id);
      const items: string[] = [];
      const pinned: string[] = [];
      for (const it of list(d.items)) {
        if (!fresh(it)) continue;
        seen.add(it);
        (isPinned(it) ? pinned : items).push(it);
      }
      if (items.length > 0) out[zone].push({ id: d.id, name: cutDrawerName(d.name), items });
      out[zone].push(...pinned);
    }
  }
  for (const id of list(src.hidden)) {
    if (fresh(id) && !isPinned(id)) {
      seen.add(id);
      out.hidden.push(id);
    }
  }
  const order = RAIL_SECTIONS.map((s) => s.id);
  order.forEach((id, i) => {
    if (seen.has(id)) return;
    seen.add(id);
    const zone = out[DEFAULT_ZONE[id]];
    let at = 0;
    for (let j = i - 1; j >= 0; j--) {
      const k = zone.findIndex((e) => (isDrawer(e) ? e.items.includes(order[j]) : e === order[j]));
      if (k >= 0) {
        at = k + 1;
        break;
      }
    }
    zone.splice(at, 0, id);
  });
  return out;
}

/** The sections as the rail lists them: the top zone, then the bottom one, drawers opened out; hidden ones left out. */
export function railOrder(layout: RailLayout): string[] {
  return [...layout.top, ...layout.bottom].flatMap((e) => (isDrawer(e) ? e.items : [e]));
}

export function readLayout(): RailLayout {
  return normalizeLayout(readJson(RAIL_LAYOUT_KEY));
}

export function writeLayout(layout: RailLayout): RailLayout {
  const clean = normalizeLayout(layout);
  writeJson(RAIL_LAYOUT_KEY, clean);
  emitWindowEvent("pagelin:rail-layout", clean);
  return clean;
}

// ---- where things are, and moves --------------------------------------------------------------------

export interface Place {
  list: ListName;
  drawer: string | null;
  index: number;
}

export function findPlace(l: RailLayout, id: string): Place | null {
  for (const zone of ["top", "bottom"] as const) {
    for (let i = 0; i < l[zone].length; i++) {
      const e = l[zone][i];
      if (entryId(e) === id) return { list: zone, drawer: null, index: i };
      if (isDrawer(e)) {
        const k = e.items.indexOf(id);
        if (k >= 0) return { list: zone, drawer: e.id, index: k };
      }
    }
  }
  const h = l.hidden.indexOf(id);
  return h >= 0 ? { list: "hidden", drawer: null, index: h } : null;
}

export const findDrawer = (l: RailLayout, id: string): Drawer | undefined =>
  [...l.top, ...l.bottom].find((e): e is Drawer => isDrawer(e) && e.id === id);

const clone = (l: RailLayout): RailLayout => ({
  top: l.top.map((e) => (isDrawer(e) ? { ...e, items: [...e.items] } : e)),
  bottom: l.bottom.map((e) => (isDrawer(e) ? { ...e, items: [...e.items] } : e)),
  hidden: [...l.hidden],
});

function targetList(l: RailLayout, list: ListName, drawer: string | null): Entry[] | null {
  if (drawer) return findDrawer(l, drawer)?.items ?? null;
  return l[list];
}

/** Whether an item may go to a list or drawer. */
export function canMove(l: RailLayout, id: string, list: ListName, drawer: string | null): boolean {
  const drawerItem = !!findDrawer(l, id);
  if (!drawerItem && !isSection(id)) return false;
  if (list === "hidden") return !drawerItem && !isPinned(id) && !drawer;
  if (!drawer) return true;
  return !drawerItem && !isPinned(id) && drawer !== id && !!findDrawer(l, drawer);
}

/** Moves an item to an index of a zone, a drawer or the hidden list; unchanged when not allowed. */
export function moveTo(l: RailLayout, id: string, list: ListName, drawer: string | null, index: number): RailLayout {
  const from = findPlace(l, id);
  if (!from || !canMove(l, id, list, drawer)) return l;
  const next = clone(l);
  const src = targetList(next, from.list, from.drawer)!;
  const [item] = src.splice(from.index, 1);
  const dst = targetList(next, list, drawer);
  if (!dst) return l;
  dst.splice(Math.max(0, Math.min(index, dst.length)), 0, item);
  return normalizeLayout(next);
}

/** One place up (-1) or down (+1), leaving drawers and crossing between the zones at their ends. */
export function step(l: RailLayout, id: string, dir: -1 | 1): RailLayout {
  const p = findPlace(l, id);
  if (!p || p.list === "hidden") return l;
  const zone = p.list;
  if (p.drawer) {
    const d = findDrawer(l, p.drawer)!;
    const k = p.index + dir;
    if (k >= 0 && k < d.items.length) return moveTo(l, id, zone, p.drawer, k);
    const at = l[zone].findIndex((e) => entryId(e) === p.drawer);
    return moveTo(l, id, zone, null, dir < 0 ? at : at + 1);
  }
  const k = p.index + dir;
  if (k >= 0 && k < l[zone].length) return moveTo(l, id, zone, null, k);
  if (zone === "bottom" && dir < 0) return moveTo(l, id, "top", null, l.top.length);
  if (zone === "top" && dir > 0) return moveTo(l, id, "bottom", null, 0);
  return l;
}

/** The rows a build draws: its offered sections, and drawers holding at least one of them. */
export function visibleOrder(l: RailLayout, offered: (id: string) => boolean): string[] {
  const out: string[] = [];
  for (const zone of ["top", "bottom", "hidden"] as const) {
    out.push(`|${zone}`);
    for (const e of l[zone] as Entry[]) {
      if (!isDrawer(e)) {
        if (offered(e)) out.push(e);
        continue;
      }
      const items = e.items.filter(offered);
      if (items.length > 0) out.push(`>${e.id}`, ...items, `<${e.id}`);
    }
  }
  return out;
}

/** Steps until the item moves past something this build draws (or cannot move further). */
export function stepVisible(l: RailLayout, id: string, dir: -1 | 1, offered: (id: string) => boolean): RailLayout {
  const before = visibleOrder(l, offered).join(",");
  let cur = l;
  for (let i = 0; i < 64; i++) {
    const next = step(cur, id, dir);
    if (next === cur) return l;
    cur = next;
    if (visibleOrder(cur, offered).join(",") !== before) return cur;
  }
  return l;
}

export const hide = (l: RailLayout, id: string) => moveTo(l, id, "hidden", null, l.hidden.length);
export function show(l: RailLayout, id: string): RailLayout {
  const zone = DEFAULT_ZONE[id];
  return zone && findPlace(l, id)?.list === "hidden" ? moveTo(l, id, zone, null, l[zone].length) : l;
}

/** Replaces a loose section with a new drawer holding just it; null when that is not allowed. */
export function newDrawer(
  l: RailLayout,
  id: string,
  now: number = Date.now(),
): { layout: RailLayout; drawer: string } | null {
  const p = findPlace(l, id);
  if (!p || p.list === "hidden" || p.drawer || isPinned(id)) return null;
  let stamp = now;
  while (findPlace(l, `d-${stamp.toString(36)}`)) stamp++;
  const drawer = `d-${stamp.toString(36)}`;
  const next = clone(l);
  next[p.list][p.index] = { id: drawer, name: "New drawer", items: [id] };
  return { layout: normalizeLayout(next), drawer };
}

/** Stores a typed name when it is not blank; otherwise leaves the layout as it is. */
export function renameDrawer(l: RailLayout, id: string, name: string): RailLayout {
  if (name.trim() === "" || !findDrawer(l, id)) return l;
  const next = clone(l);
  findDrawer(next, id)!.name = cutDrawerName(name);
  return normalizeLayout(next);
}

export function ungroup(l: RailLayout, id: string): RailLayout {
  const p = findPlace(l, id);
  const d = findDrawer(l, id);
  if (!p || !d || p.drawer) return l;
  const next = clone(l);
  (next[p.list as Zone] as Entry[]).splice(p.index, 1, ...d.items);
  return normalizeLayout(next);
}

// ---- announcements ----------------------------------------------------------------------------------

const ZONE_NAMES: Record<ListName, string> = { top: "Top", bottom: "Bottom", hidden: "Hidden" };
export const zoneName = (z: ListName) => ZONE_NAMES[z];

export function itemLabel(l: RailLayout, id: string): string {
  return findDrawer(l, id)?.name ?? sectionLabel(id);
}

export function positionText(l: RailLayout, id: string): string {
  const p = findPlace(l, id);
  if (!p) return "";
  if (p.list === "hidden") return "hidden";
  if (p.drawer) {
    const d = findDrawer(l, p.drawer)!;
    return `in ${d.name}, ${p.index + 1} of ${d.items.length}`;
  }
  return `${ZONE_NAMES[p.list]}, ${p.index + 1} of ${l[p.list].length}`;
}

/** What the live region says after a move attempt. */
export function moveAnnouncement(before: RailLayout, after: RailLayout, id: string): string {
  const label = itemLabel(after, id);
  if (after === before || JSON.stringify(after) === JSON.stringify(before)) return `${label} can't go there`;
  return `${label}: ${positionText(after, id)}`;
}

export const newDrawerAnnouncement = (sectionId: string) => `New drawer with ${sectionLabel(sectionId)}. Name it.`;
export const ungroupAnnouncement = (name: string) => `${name} ungrouped. Its sections are back on the rail.`;
export const RESET_ANNOUNCEMENT = "Sidebar reset to the default layout";
