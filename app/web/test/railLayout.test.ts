// The rail's layout model: what stored layouts turn into, the moves and what the dialog announces.
import { describe, expect, it } from "vitest";
import { dialogRows, dropIndex, dropOnRow } from "../src/shell/rail/dialogRows";
import {
  defaultLayout,
  hide,
  moveAnnouncement,
  moveTo,
  newDrawer,
  normalizeLayout,
  readLayout,
  renameDrawer,
  show,
  step,
  stepVisible,
  ungroup,
  writeLayout,
  type RailLayout,
} from "../src/frameState/railLayout";
import { readOpenDrawers, rowSizing, scanLine } from "../src/shell/rail/railState";
import { badgeText } from "../src/controls/format";

const TOOLS = { id: "pro", name: "Tools", items: ["optimize", "duplicates", "pages", "flows"] };
const TOP_REST = ["discover", "collections", "social", "organize", TOOLS];
const BOTTOM = ["plugins", "downloads", "share", "requests", "settings"];

/** Every section appears exactly once, pinned ones never hidden nor in a drawer. */
function wellFormed(l: RailLayout) {
  const seen: string[] = [];
  for (const z of ["top", "bottom"] as const)
    for (const e of l[z]) {
      if (typeof e === "string") seen.push(e);
      else {
        expect(e.items.length).toBeGreaterThan(0);
        expect(e.items).not.toContain("library");
        expect(e.items).not.toContain("settings");
        seen.push(...e.items);
      }
    }
  expect(l.hidden).not.toContain("library");
  expect(l.hidden).not.toContain("settings");
  seen.push(...l.hidden);
  expect(seen.sort()).toEqual(
    [
      "library",
      "discover",
      "collections",
      "social",
      "organize",
      "optimize",
      "duplicates",
      "pages",
      "flows",
      "plugins",
      "downloads",
      "share",
      "requests",
      "settings",
    ].sort(),
  );
}

describe("normalising a stored layout", () => {
  it.each<[string, unknown, Partial<RailLayout>]>([
    ["not an object", "oops", defaultLayout()],
    ["an array", [1, 2], defaultLayout()],
    ["null", null, defaultLayout()],
    [
      "settings hidden comes back after requests",
      { ...defaultLayout(), bottom: ["plugins", "downloads", "share", "requests"], hidden: ["settings"] },
      { bottom: BOTTOM, hidden: [] },
    ],
    [
      "settings in a drawer comes out right after the drawer",
      {
        top: [
          "library",
          { id: "x", name: "X", items: ["settings", "discover"] },
          "collections",
          "social",
          "organize",
          TOOLS,
        ],
        bottom: BOTTOM.slice(0, 4),
        hidden: [],
      },
      {
        top: [
          "library",
          { id: "x", name: "X", items: ["discover"] },
          "settings",
          "collections",
          "social",
          "organize",
          TOOLS,
        ],
        bottom: BOTTOM.slice(0, 4),
      },
    ],
    [
      "missing share goes right after downloads",
      { ...defaultLayout(), bottom: ["settings", "downloads", "plugins"] },
      { bottom: ["settings", "downloads", "share", "requests", "plugins"] },
    ],
    [
      "a drawer of unknown ids disappears",
      { ...defaultLayout(), top: ["library", ...TOP_REST, { id: "junk", name: "Junk", items: ["nope", 7, null] }] },
      { top: ["library", ...TOP_REST] },
    ],
    [
      "a second drawer with the same id is dropped and its sections return to their default zones",
      {
        top: [
          "library",
          { id: "d", name: "A", items: ["discover"] },
          { id: "d", name: "B", items: ["social", "plugins"] },
        ],
        bottom: ["settings"],
        hidden: [],
      },
      {
        top: [
          "library",
          { id: "d", name: "A", items: ["discover"] },
          "collections",
          "social",
          "organize",
          "optimize",
          "duplicates",
          "pages",
          "flows",
        ],
        bottom: ["plugins", "downloads", "share", "requests", "settings"],
      },
    ],
    [
      "a drawer named after a section is no drawer",
      { top: [{ id: "library", name: "L", items: ["discover"] }], bottom: [], hidden: [] },
      {
        top: ["library", "discover", "collections", "social", "organize", "optimize", "duplicates", "pages", "flows"],
        bottom: BOTTOM,
      },
    ],
    [
      "duplicates and unknown ids are dropped, hidden keeps unpinned ones",
      { top: ["library", "library", "zzz", 4], bottom: BOTTOM, hidden: ["discover", "discover", "library"] },
      {
        top: ["library", "collections", "social", "organize", "optimize", "duplicates", "pages", "flows"],
        hidden: ["discover"],
      },
    ],
  ])("%s", (_, stored, expected) => {
    const out = normalizeLayout(stored);
    expect(out).toMatchObject(expected);
    wellFormed(out);
  });

  it("cuts drawer names to 40 characters and names a nameless drawer", () => {
    const out = normalizeLayout({
      top: [
        "library",
        { id: "a", name: "x".repeat(10000), items: ["discover"] },
        { id: "b", items: ["social"] },
        { id: "c", name: "  ", items: ["organize"] },
      ],
      bottom: [],
      hidden: [],
    });
    expect(out.top).toContainEqual({ id: "a", name: "x".repeat(40), items: ["discover"] });
    expect(out.top).toContainEqual({ id: "b", name: "Drawer", items: ["social"] });
    expect(out.top).toContainEqual({ id: "c", name: "Drawer", items: ["organize"] });
  });

  it("reads an unparsable stored layout as the default, and stores and announces what it writes", () => {
    localStorage.setItem("pagelin.rail.layout", "{not json");
    expect(readLayout()).toEqual(defaultLayout());
    let heard: unknown = null;
    const h = (e: Event) => (heard = (e as CustomEvent).detail);
    window.addEventListener("pagelin:rail-layout", h);
    const written = writeLayout({ top: ["settings"], bottom: [], hidden: ["library"] } as RailLayout);
    window.removeEventListener("pagelin:rail-layout", h);
    wellFormed(written);
    expect(heard).toEqual(written);
    expect(JSON.parse(localStorage.getItem("pagelin.rail.layout")!)).toEqual(written);
  });

  it("reads an open-drawer list that is not an array as none open", () => {
    for (const v of ['{"a":1}', "7", "nope"]) {
      localStorage.setItem("pagelin.rail.drawers", v);
      expect(readOpenDrawers()).toEqual([]);
    }
    localStorage.setItem("pagelin.rail.drawers", '["pro", 3]');
    expect(readOpenDrawers()).toEqual(["pro"]);
  });
});

describe("moves", () => {
  const d = defaultLayout();
  it.each<[string, (l: RailLayout) => RailLayout, Partial<RailLayout> | "unchanged"]>([
    [
      "first of bottom up goes to the end of top",
      (l) => step(l, "plugins", -1),
      { top: ["library", ...TOP_REST, "plugins"] },
    ],
    ["last of top down goes to the start of bottom", (l) => step(l, "pro", 1), { bottom: [TOOLS, ...BOTTOM] }],
    ["first of top up stays", (l) => step(l, "library", -1), "unchanged"],
    ["last of bottom down stays", (l) => step(l, "settings", 1), "unchanged"],
    [
      "first of a drawer up leaves it just before the drawer",
      (l) => step(l, "optimize", -1),
      {
        top: [
          "library",
          "discover",
          "collections",
          "social",
          "organize",
          "optimize",
          { ...TOOLS, items: ["duplicates", "pages", "flows"] },
        ],
      },
    ],
    [
      "last of a drawer down leaves it just after the drawer",
      (l) => step(l, "flows", 1),
      {
        top: [
          "library",
          "discover",
          "collections",
          "social",
          "organize",
          { ...TOOLS, items: ["optimize", "duplicates", "pages"] },
          "flows",
        ],
      },
    ],
    ["a hidden section does not step", (l) => step(hide(l, "social"), "social", -1), { hidden: ["social"] }],
    ["pinned onto hidden is refused", (l) => hide(l, "settings"), "unchanged"],
    ["pinned into a drawer is refused", (l) => moveTo(l, "library", "top", "pro", 0), "unchanged"],
    ["a drawer into hidden is refused", (l) => moveTo(l, "pro", "hidden", null, 0), "unchanged"],
    [
      "an index past the end is clamped",
      (l) => moveTo(l, "discover", "bottom", null, 99),
      { bottom: [...BOTTOM, "discover"] },
    ],
    [
      "show puts a hidden section at the end of its default zone",
      (l) => show(hide(l, "social"), "social"),
      { top: ["library", "discover", "collections", "organize", TOOLS, "social"], hidden: [] },
    ],
    [
      "ungroup puts the items in the drawer's place",
      (l) => ungroup(l, "pro"),
      { top: ["library", "discover", "collections", "social", "organize", "optimize", "duplicates", "pages", "flows"] },
    ],
    ["renaming to blanks keeps the name", (l) => renameDrawer(l, "pro", "   "), "unchanged"],
    [
      "renaming cuts at 40",
      (l) => renameDrawer(l, "pro", "y".repeat(50)),
      { top: ["library", ...TOP_REST.slice(0, 4), { ...TOOLS, name: "y".repeat(40) }] },
    ],
  ])("%s", (_, move, expected) => {
    const out = move(d);
    if (expected === "unchanged") expect(out).toEqual(d);
    else expect(out).toMatchObject(expected);
    wellFormed(out);
  });

  it("makes a new drawer in the section's place, only for a loose unpinned section", () => {
    const made = newDrawer(d, "social", 1_700_000_000_000)!;
    expect(made.drawer).toBe(`d-${(1_700_000_000_000).toString(36)}`);
    expect(made.layout.top[3]).toEqual({ id: made.drawer, name: "New drawer", items: ["social"] });
    expect(newDrawer(d, "settings")).toBeNull();
    expect(newDrawer(d, "pages")).toBeNull();
    expect(newDrawer(hide(d, "social"), "social")).toBeNull();
  });

  it("steps past the sections this build does not draw", () => {
    const offered = (id: string) => id === "library" || id === "settings";
    const out = stepVisible(d, "settings", -1, offered);
    expect(out.top.at(-1)).toBe("settings");
    expect(stepVisible(out, "settings", -1, offered).top.slice(0, 2)).toEqual(["settings", "library"]);
    expect(stepVisible(stepVisible(out, "settings", -1, offered), "settings", -1, offered).top[0]).toBe("settings");
  });
});

describe("the customise dialog's drops and announcements", () => {
  const d = defaultLayout();
  const all = () => true;
  const rows = dialogRows(d, all);
  const rowOf = (kind: string, id?: string) =>
    rows.find((r) => r.kind === kind && (!id || ("id" in r && r.id === id)))!;

  it("drops a pinned section onto a drawer row beside the drawer instead", () => {
    const out = dropOnRow(d, "settings", rowOf("drawer", "pro"));
    expect(out.top.slice(4, 7)).toEqual(["organize", "settings", TOOLS]);
  });

  it("drops an unpinned section onto a drawer row into the drawer", () => {
    expect(dropOnRow(d, "discover", rowOf("drawer", "pro")).top).toContainEqual({
      ...TOOLS,
      items: ["discover", ...TOOLS.items],
    });
  });

  it("accounts for the item's own removal when dropped lower in the same list", () => {
    // Dropping "discover" on the row of "organize" puts it just before "organize".
    expect(dropOnRow(d, "discover", rowOf("section", "organize")).top.slice(0, 5)).toEqual([
      "library",
      "collections",
      "social",
      "discover",
      "organize",
    ]);
  });

  it("drops onto the hidden list's end marker to hide", () => {
    const end = rows.filter((r) => r.kind === "zone-end").at(-1)!;
    expect(dropOnRow(d, "share", end).hidden).toEqual(["share"]);
  });

  it.each([
    [[10, 30, 50], 0, 0],
    [[10, 30, 50], 31, 2],
    [[10, 30, 50], 60, 2],
  ])("with row middles %j a pointer at %j drops on row %j", (middles, y, i) => expect(dropIndex(middles, y)).toBe(i));

  it.each<[string, (l: RailLayout) => RailLayout, string, string]>([
    ["a zone position", (l) => step(l, "discover", 1), "discover", "Discover: Top, 3 of 6"],
    ["a drawer position", (l) => moveTo(l, "share", "top", "pro", 1), "share", "Share: in Tools, 2 of 5"],
    ["hidden", (l) => hide(l, "share"), "share", "Share: hidden"],
    ["a refused move", (l) => hide(l, "library"), "library", "Library can't go there"],
    ["a drawer moved", (l) => step(l, "pro", 1), "pro", "Tools: Bottom, 1 of 6"],
  ])("announces %s", (_, move, id, text) => expect(moveAnnouncement(d, move(d), id)).toBe(text));
});

describe("rail sizing and markers", () => {
  it.each([
    // available, rows, wasTight → height, gap, tight
    [600, 10, false, 42, 6, false],
    [474, 10, false, 42, 6, false],
    [473, 10, false, 42, 3, false],
    [400, 10, false, 37, 3, false],
    [370, 10, false, 34, 3, true],
    [100, 10, false, 24, 3, true],
    [400, 10, true, 37, 3, true],
    [465, 10, true, 42, 3, false],
  ])("%j px for %j rows (tight before: %j) → %j px rows, %j px gaps, tight %j", (avail, rows, was, h, gap, tight) =>
    expect(rowSizing(avail, rows, was)).toEqual({ height: h, gap, tight }),
  );

  it.each([
    [0, ""],
    [3, "3"],
    [9, "9"],
    [10, "9+"],
  ])("badge for %j is %j", (n, text) => expect(badgeText(n)).toBe(text));

  it.each([
    ["Scanning Manga — 3/10 · Berserk", "Scanning 3/10"],
    ["Stopping…", "Stopping…"],
    ["", "Scanning…"],
    ["Finding series", "Scanning…"],
  ])("scan status %j reads %j", (status, line) => expect(scanLine(status)).toBe(line));
});
