// Stored flows: loading (old list forms, damaged records), the templates' chains, and the texts the runner
// writes to disk.
import { describe, expect, it } from "vitest";
import {
  deleteConfirmation,
  loadFlows,
  nodeLabel,
  saveFlows,
  TEMPLATES,
  type Flow,
  type FlowGraph,
} from "../src/flows/model";
import { libraryRelative, metadataDocument, sanitizeName } from "../src/flows/engine";
import { FLOWS_KEY } from "../src/store/keys";

const store = (value: unknown) => localStorage.setItem(FLOWS_KEY, JSON.stringify(value));

/** The graph as "source -handle-> target" lines, by block types. */
function wiring(g: FlowGraph): string[] {
  const type = (id: string) => g.nodes.find((n) => n.id === id)?.data.blockType ?? `?${id}`;
  return g.edges.map((e) => `${type(e.source)} -${e.sourceHandle ?? ""}-> ${type(e.target)}`);
}

describe("loading stored flows", () => {
  it("turns the flat step list into a chain from Start", () => {
    store([
      {
        id: "flow_1",
        name: "Old",
        steps: [{ type: "download" }, { type: "wait" }, { type: "organize", nameTemplate: "{title} v{vol}" }],
      },
    ]);
    const [flow] = loadFlows();
    expect(wiring(flow.graph)).toEqual(["start --> download", "download --> wait", "wait --> organize"]);
    const [start, download, wait, organize] = flow.graph.nodes;
    expect(start.position).toEqual({ x: 60, y: 40 });
    expect([download.position, wait.position, organize.position]).toEqual([
      { x: 60, y: 140 },
      { x: 60, y: 240 },
      { x: 60, y: 340 },
    ]);
    expect(wait.data).toMatchObject({ group: "control", params: { seconds: 300 } });
    expect(organize.data.params).toEqual({ nameTemplate: "{title} v{vol}" });
    expect(flow).toMatchObject({ triggers: [{ type: "manual" }], targets: [], enabled: true });
    expect(flow).not.toHaveProperty("steps");
  });

  it("wires a condition by its true output and a repeat's children as its loop body", () => {
    store([
      {
        id: "flow_2",
        blocks: [
          { id: "c", group: "condition", type: "folder_exists", params: { onFail: "stop" }, children: [] },
          {
            id: "r",
            group: "control",
            type: "repeat",
            params: { times: 3 },
            children: [
              { id: "w", group: "control", type: "wait", params: { seconds: 5 }, children: [] },
              { id: "m", group: "action", type: "metadata", params: {}, children: [] },
            ],
          },
          { id: "o", group: "action", type: "organize", params: {}, children: [] },
        ],
      },
    ]);
    const [flow] = loadFlows();
    expect(wiring(flow.graph)).toEqual([
      "start --> folder_exists",
      "folder_exists -true-> repeat",
      "repeat -loop-> wait",
      "wait --> metadata",
      "metadata --> repeat",
      "repeat -done-> organize",
    ]);
    expect(flow).not.toHaveProperty("blocks");
  });

  it("keeps what it can of damaged data and drops the rest", () => {
    for (const raw of ["", "{", "null", '{"a":1}', "42"]) {
      localStorage.setItem(FLOWS_KEY, raw);
      expect(loadFlows()).toEqual([]);
    }
    store([
      1,
      null,
      {
        id: "flow_3",
        name: 7,
        graph: {
          nodes: [{ id: "x", data: { blockType: "teleport", params: { a: 1 } } }, { id: "x" }, { nope: true }],
          edges: [
            { id: "e1", source: "start", target: "x" },
            { id: "e2", source: "x", target: "missing" },
            { source: 3, target: "x" },
          ],
        },
        targets: [{ title: "Kept", catalogId: { bad: 1 } }, { path: "/no/title" }],
        triggers: "manual",
        betweenSeriesWaitSec: "abc",
      },
    ]);
    const [flow, ...rest] = loadFlows();
    expect(rest).toEqual([]);
    expect(flow.name).toBe("");
    expect(flow.graph.nodes.map((n) => [n.id, n.data.blockType, n.data.group])).toEqual([
      ["start", "start", "trigger"],
      ["x", "teleport", "action"],
    ]);
    expect(nodeLabel(flow.graph.nodes[1])).toBe("teleport");
    expect(flow.graph.edges.map((e) => e.id)).toEqual(["e1"]);
    expect(flow.targets).toEqual([{ title: "Kept", catalogId: null, path: "" }]);
    expect(flow.triggers).toEqual([{ type: "manual" }]);
    expect(flow.betweenSeriesWaitSec).toBe(0);
  });

  it("saves and loads a flow unchanged", () => {
    const flow: Flow = TEMPLATES[3].build();
    saveFlows([flow]);
    expect(loadFlows()).toEqual([flow]);
  });
});

describe("templates", () => {
  it.each([
    ["download_organize", ["start --> download", "download --> organize"]],
    ["full_pipeline", ["start --> download", "download --> optimize", "optimize --> dedup", "dedup --> organize"]],
    [
      "tidy_library",
      ["start --> folder_exists", "folder_exists -true-> dedup", "dedup --> organize", "organize --> metadata"],
    ],
    ["overnight", ["start --> download", "download --> optimize", "optimize --> organize"]],
  ])("%s builds its chain down from Start", (key, chain) => {
    const t = TEMPLATES.find((x) => x.key === key)!;
    const flow = t.build();
    expect(flow.name).toBe(t.name);
    expect(wiring(flow.graph)).toEqual(chain);
    expect(flow.graph.nodes.map((n) => n.position)).toEqual(
      flow.graph.nodes.map((_, i) => (i === 0 ? { x: 80, y: 32 } : { x: 80, y: 150 + (i - 1) * 120 })),
    );
  });

  it("lays template settings over the block defaults", () => {
    const tidy = TEMPLATES.find((x) => x.key === "tidy_library")!.build();
    expect(tidy.graph.nodes.find((n) => n.data.blockType === "dedup")!.data.params).toEqual({
      threshold: 5,
      exact: true,
      similar: true,
      del: true,
    });
    // Its packing format is the flow's own, not whatever Organize used last.
    expect(tidy.graph.nodes.find((n) => n.data.blockType === "organize")!.data.params?.format).toBe("cbz");
    const night = TEMPLATES.find((x) => x.key === "overnight")!.build();
    expect(night).toMatchObject({
      triggers: [{ type: "manual" }, { type: "at_time", time: "03:00" }],
      betweenSeriesWaitSec: 300,
      maxTargets: 5,
    });
    // Two builds in one millisecond still get their own ids.
    expect(TEMPLATES[0].build().id).not.toBe(TEMPLATES[0].build().id);
  });
});

describe("what the runner writes", () => {
  it("keeps the metadata document's keys in order and falls back field by field", () => {
    const now = new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6));
    const full = metadataDocument(
      {
        title: "Harbor",
        author: "Ana",
        description: "",
        genres: [],
        tags: ["sea"],
        status: "ongoing",
        chaps: 0,
        chapters: 12,
        vols: 9,
        volumePlan: [{}, {}, {}],
        coverImage: "",
      },
      "Target title",
      now,
    );
    expect(Object.keys(full)).toEqual([
      "title",
      "author",
      "description",
      "genres",
      "status",
      "chapters",
      "volumes",
      "coverImage",
      "source",
      "savedAt",
    ]);
    expect(full).toEqual({
      title: "Harbor",
      author: "Ana",
      description: null,
      genres: ["sea"],
      status: "ongoing",
      chapters: 0,
      volumes: 3,
      coverImage: null,
      source: "pagelin-catalog",
      savedAt: "2026-01-02T03:04:05.006Z",
    });
    expect(metadataDocument({}, "Target title", now)).toMatchObject({
      title: "Target title",
      genres: [],
      chapters: null,
      volumes: null,
    });
  });

  it.each([
    ["{title}", 'Re:Zero? "Ex" <1|2> a/b\\c*', "ReZero Ex 12 abc"],
    ["{title} [EN]", "  Dr. Stone: ?", "Dr. Stone  [EN]"],
    ["Archive - {title} - {title}", "K", "Archive - K - K"],
    ["{title}", ' :?" ', ""],
  ])("a rename template %j for %j gives %j", (template, title, name) => {
    expect(sanitizeName(template, title)).toBe(name);
  });
});

describe("a run that deletes", () => {
  const withSteps = (...params: Record<string, unknown>[]): Pick<Flow, "name" | "graph"> => ({
    name: "Tidy",
    graph: {
      nodes: params.map((p, i) => ({
        id: `n${i}`,
        type: "flowNode",
        position: { x: 0, y: 0 },
        data: { blockType: p.blockType as string, group: "action", params: p },
      })),
      edges: [],
    },
  });
  const harbor = [{ title: "Harbor Lights" }];

  it.each<[string, Record<string, unknown>[], boolean]>([
    ["a dedup step that deletes", [{ blockType: "dedup", del: true }], true],
    ["a dedup step that only reports", [{ blockType: "dedup", del: false }], false],
    ["a dedup step for look-alikes only", [{ blockType: "dedup", del: true, exact: false }], false],
    ["no deleting step", [{ blockType: "metadata" }, { blockType: "organize" }], false],
  ])("asks first for %s", (_what, steps, asks) => {
    expect(!!deleteConfirmation(withSteps(...steps), harbor)).toBe(asks);
  });

  it("names what it deletes and where", () => {
    const ask = deleteConfirmation(withSteps({ blockType: "dedup", del: true }), harbor)!;
    expect(ask).toMatchObject({ title: "Run “Tidy”?", okLabel: "Run and delete", danger: true });
    expect(ask.body).toBe(
      "This flow deletes exact duplicate pages (loose ones go to the Trash, those inside CBZ archives are rewritten out) in Harbor Lights. Nothing else is removed.",
    );
    const many = [1, 2, 3, 4].map((n) => ({ title: `S${n}` }));
    expect(deleteConfirmation(withSteps({ blockType: "dedup", del: true }), many)!.body).toMatch(/ in 4 series\./);
  });

  it.each([
    ["/lib/Harbor/c1.cbz", "/lib/Harbor", "Harbor/c1.cbz"],
    ["/lib/Harbor/Ch 1/01.jpg", "/lib/Harbor/", "Harbor/Ch 1/01.jpg"],
    ["/elsewhere/x.jpg", "/lib/Harbor", "/elsewhere/x.jpg"],
    ["/Harbor/x.jpg", "/Harbor", "/Harbor/x.jpg"],
  ])("logs %s of the series at %s as %s", (path, series, shown) => {
    expect(libraryRelative(path, series)).toBe(shown);
  });
});
