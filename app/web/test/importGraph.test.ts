// The front end's folders point one way: views → api → transport, the frame above the views, no cycles;
// components live in views/, shell/ and controls/.
import fs from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { cycles, folderGraph, graphOf, readSources, wrongWay, type DirectionRule } from "./importGraph";

const only =
  (...folders: string[]) =>
  (t: string) =>
    !folders.some((f) => t.startsWith(`${f}/`));
/** What several views show and that reads a feature's state (controls/ knows no feature). */
const SHARED = "views/shared/";
const otherView = (t: string, importer: string) =>
  t.startsWith("views/") && !t.startsWith(SHARED) && t.split("/")[1] !== importer.split("/")[1];

const COMPONENT_HOMES = ["views/", "shell/", "controls/"];
/** The entry point. */
const COMPONENT_ELSEWHERE = ["main.tsx"];
const strayComponents = (files: Iterable<string>) =>
  [...files].filter(
    (f) => f.endsWith(".tsx") && !COMPONENT_ELSEWHERE.includes(f) && !COMPONENT_HOMES.some((h) => f.startsWith(h)),
  );

const isCommandDoor = (t: string) => ["transport/bridge.ts", "transport/command.ts"].includes(t);

/** The frame: the one folder that composes views. */
const FRAME = "shell";
const SRC = path.resolve(__dirname, "../src");
const sources = readSources(SRC);
/** Every folder under src/, so a new one is ruled the day it is made. */
const FOLDERS = fs
  .readdirSync(SRC, { withFileTypes: true })
  .filter((e) => e.isDirectory())
  .map((e) => e.name);

const RULES: DirectionRule[] = [
  { from: "transport/", banned: only("transport"), why: "the transport knows nothing above it" },
  { from: "store/", banned: only("store"), why: "storage knows nothing above it" },
  { from: "api/", banned: only("api", "transport", "store"), why: "wrappers sit on the transport alone" },
  {
    from: "views/",
    banned: (t) => t.startsWith("transport/modules/"),
    why: "views reach the back end through api/",
  },
  {
    from: "",
    banned: (t, i) => isCommandDoor(t) && !["api/", "transport/"].some((f) => i.startsWith(f)),
    why: "commands and shell modules are reached through api/",
  },
  ...FOLDERS.filter((f) => f !== FRAME).map((f): DirectionRule => ({
    from: `${f}/`,
    banned: (t, i) => t.startsWith(`${FRAME}/`) || otherView(t, i),
    why: "only the frame composes views",
  })),
];

const graph = graphOf(sources);

describe("the checks find what they look for", () => {
  it.each<[string, Record<string, string>, string[][]]>([
    [
      "a loop through a lazily loaded module",
      { "a/x.ts": 'const m = () => import("../b/y");', "b/y.ts": 'import { x } from "../a/x";' },
      [["a/x.ts", "b/y.ts"]],
    ],
    [
      "a loop made by a type-only import",
      { "a/x.ts": 'import type { T } from "../b/y";', "b/y.ts": 'export { x } from "../a/x";' },
      [["a/x.ts", "b/y.ts"]],
    ],
    ["a chain without a loop", { "a/x.ts": 'import "../b/y";', "b/y.ts": 'import "./z";', "b/z.ts": "" }, []],
  ])("%s", (_, files, expected) => {
    expect(cycles(graphOf(new Map(Object.entries(files))))).toEqual(expected);
  });

  it("names an import against the direction, and ignores packages and styles", () => {
    const g = graphOf(
      new Map(
        Object.entries({
          "api/pages.ts": 'import { useRoot } from "../frameState/context";\nimport "react";\nimport "./pages.css";',
          "frameState/context.ts": "",
          "views/a/A.tsx":
            'import { call } from "../../transport/command";\nimport { B } from "../b/B";\nimport { S } from "../shared/S";',
          "views/b/B.tsx": "",
          "views/shared/S.tsx": 'import { B } from "../b/B";',
          "transport/command.ts": "",
          "library/scan.ts": 'import { loadShellModule } from "../transport/bridge";',
          "transport/bridge.ts": "",
        }),
      ),
    );
    expect(wrongWay(g, RULES).map((l) => l.split(" (")[0])).toEqual([
      "api/pages.ts => frameState/context.ts",
      "views/a/A.tsx => transport/command.ts",
      "views/a/A.tsx => views/b/B.tsx",
      "views/shared/S.tsx => views/b/B.tsx",
      "library/scan.ts => transport/bridge.ts",
    ]);
  });

  it("names a component outside views/, shell/ and controls/", () => {
    const files = [
      "main.tsx",
      "views/a/A.tsx",
      "shell/Root.tsx",
      "controls/Icon.tsx",
      "learn/Card.tsx",
      "learn/srs.ts",
    ];
    expect(strayComponents(files)).toEqual(["learn/Card.tsx"]);
  });
});

describe("the front end's sources", () => {
  it("have no import cycle between files", () => {
    expect(cycles(graph)).toEqual([]);
  });

  it("have no import cycle between folders", () => {
    expect(cycles(folderGraph(graph))).toEqual([]);
  });

  it("import only in the allowed direction", () => {
    expect(wrongWay(graph, RULES)).toEqual([]);
  });

  it("keep their components in views/, shell/ and controls/", () => {
    expect(strayComponents(sources.keys())).toEqual([]);
  });
});
