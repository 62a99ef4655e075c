// The flow runner on fake timers with stand-ins for the back end, the downloads queue and the catalogue.
import { renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FlowEngine, type CatalogEntry, type DownloadItem, type EngineInputs } from "../src/flows/engine";
import { newFlow, newNode, saveFlows, startNode, type Flow, type FlowEdge, type FlowNode } from "../src/flows/model";
import type { FlowServices } from "../src/flows/services";
import { useFlowEngine } from "../src/flows/useFlowEngine";
import { FLOWS_PROCESSED_KEY, FLOWS_RUN_KEY } from "../src/store/keys";

interface Harness {
  engine: FlowEngine;
  services: { [K in keyof FlowServices]: ReturnType<typeof vi.fn> };
  inputs: EngineInputs;
  toasts: string[];
  downloads: DownloadItem[];
}

function harness(over: Partial<EngineInputs> = {}): Harness {
  const toasts: string[] = [];
  const downloads: DownloadItem[] = [];
  const services = {
    renamePath: vi.fn(async (p: string, name: string) => p.replace(/[^/]+$/, name)),
    movePath: vi.fn(async (p: string, dest: string) => `${dest}/${p.split("/").pop()}`),
    copyPath: vi.fn(async (p: string) => p),
    freeSpace: vi.fn(async () => 10 * 1024 ** 3),
    writeMetadata: vi.fn(async () => {}),
    chapterCount: vi.fn(async () => 3),
    libraryBytes: vi.fn(async () => 0),
    organizeByPlan: vi.fn(async () => [{}, {}]),
    organizeSeries: vi.fn(async () => [{}]),
    optimize: vi.fn(async () => null),
    cancelOptimize: vi.fn(),
    scanDuplicates: vi.fn(async () => ({ groups: [] })),
    deleteDuplicates: vi.fn(async () => ({})),
    cancelDedup: vi.fn(),
    sources: vi.fn(async () => [{ id: "1" }]),
    search: vi.fn(async () => [{ id: 77, title: "Harbor" }]),
    cancelDownload: vi.fn(async () => {}),
  };
  const inputs: EngineInputs = {
    downloads: {
      items: downloads,
      enqueue: () => {
        downloads.push({ id: "dl1", status: "active" });
        return "dl1";
      },
    },
    catalog: [],
    library: [
      { title: "Harbor", path: "/lib/Harbor", catalogId: null },
      { title: "Quiet Sea", path: "/lib/Quiet Sea", catalogId: null },
    ],
    preferredSources: [],
    orgDefaults: { orgFormat: "cbz", orgNameTemplate: "" },
    downloadRoot: "/lib",
    onToast: (m) => toasts.push(m),
    ...over,
  };
  const engine = new FlowEngine(() => inputs, services as unknown as FlowServices);
  return { engine, services, inputs, toasts, downloads };
}

let edgeN = 0;
const edge = (source: string, target: string, sourceHandle?: string): FlowEdge => ({
  id: `e${edgeN++}`,
  source,
  target,
  ...(sourceHandle ? { sourceHandle } : {}),
});
const node = (id: string, type: string, params: Record<string, unknown> = {}): FlowNode => ({
  ...newNode(type, { x: 0, y: 0 }, params),
  id,
});

function flowOf(nodes: FlowNode[], edges: FlowEdge[], titles = ["Harbor"], extra: Partial<Flow> = {}): Flow {
  return {
    ...newFlow("Test flow"),
    graph: { nodes: [startNode(0, 0), ...nodes], edges },
    targets: titles.map((title) => ({ title, catalogId: null, path: "" })),
    ...extra,
  };
}

const texts = (h: Harness) => h.engine.run?.log.map((e) => e.text) ?? [];
const processed = () => JSON.parse(localStorage.getItem(FLOWS_PROCESSED_KEY) ?? "[]");

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2026, 5, 1, 12, 0, 0));
});
afterEach(() => vi.useRealTimers());

describe("a run", () => {
  it("completes every series at once when Start leads nowhere, marking them processed", async () => {
    const h = harness();
    expect(h.engine.start(flowOf([node("a", "metadata")], [], ["Harbor", "Quiet Sea"]))).toBe(true);
    await vi.advanceTimersByTimeAsync(10);
    expect(h.engine.run?.status).toBe("done");
    expect(texts(h)).toEqual(["▶ Harbor", "  ✔ Series completed", "▶ Quiet Sea", "  ✔ Series completed"]);
    expect(processed()).toEqual(["harbor", "quietsea"]);
    expect(h.services.writeMetadata).not.toHaveBeenCalled();
  });

  it("refuses by toast what cannot run", async () => {
    const h = harness();
    expect(h.engine.start(flowOf([], []))).toBe(false);
    expect(h.engine.start(flowOf([node("a", "copy", { dest: "/x" })], [], []))).toBe(false);
    expect(h.engine.run).toBeNull();
    const slow = flowOf([node("w", "wait", { seconds: 60 })], [edge("start", "w")]);
    expect(h.engine.start(slow)).toBe(true);
    expect(h.engine.start(slow)).toBe(false);
    expect(h.toasts).toEqual(["The flow has no blocks.", "Pick at least one series.", "A flow is already running."]);
  });

  it("takes only the first maxTargets series", async () => {
    const titles = ["Harbor", "A", "B", "C", "D", "E", "F", "G"];
    const h = harness();
    h.engine.start(flowOf([node("a", "metadata")], [edge("start", "a")], titles, { maxTargets: 5 }));
    await vi.advanceTimersByTimeAsync(10);
    expect(h.engine.run?.targets.map((t) => t.title)).toEqual(titles.slice(0, 5));
    expect(texts(h).filter((t) => t.startsWith("▶"))).toHaveLength(5);
    // Only Harbor is on disk: the others fail at the action and are not marked.
    expect(processed()).toEqual(["harbor"]);
    expect(texts(h)).toContain("  ✗ The series isn't on disk yet (missing a download step?).");
  });

  it.each([
    [5000, 1000],
    [3, 3],
    [0, 0],
    ["abc", 0],
  ])(
    "a repeat with times %j makes %i passes",
    async (times, passes) => {
      const h = harness();
      const graph = [node("r", "repeat", { times }), node("c", "copy", { dest: "/x" }), node("m", "metadata")];
      h.engine.start(
        flowOf(graph, [edge("start", "r"), edge("r", "c", "loop"), edge("c", "r"), edge("r", "m", "done")]),
      );
      await vi.advanceTimersByTimeAsync(100);
      expect(h.engine.run?.status).toBe("done");
      expect(h.services.copyPath).toHaveBeenCalledTimes(passes);
      expect(h.services.writeMetadata).toHaveBeenCalledTimes(1);
      if (passes > 0) expect(texts(h)).toContain(`  ↻ Repeat ${passes}/${passes}`);
    },
    60_000,
  );

  it("ends a cycle without a repeat after 20000 visits and counts the series completed", async () => {
    const h = harness();
    h.engine.start(flowOf([node("c", "copy", { dest: "/backup" })], [edge("start", "c"), edge("c", "c")]));
    await vi.advanceTimersByTimeAsync(100);
    expect(h.services.copyPath).toHaveBeenCalledTimes(19999); // Start is the first visit
    expect(texts(h).at(-1)).toBe("  ✔ Series completed");
    expect(processed()).toEqual(["harbor"]);
  }, 60_000);

  it("applies a failed condition's choice when its false output is not wired", async () => {
    for (const onFail of ["skip", "stop"]) {
      localStorage.clear();
      const h = harness();
      const gate = node("g", "already_processed", { negate: false, onFail });
      h.engine.start(
        flowOf([gate, node("m", "metadata")], [edge("start", "g"), edge("g", "m", "true")], ["Harbor", "Quiet Sea"]),
      );
      await vi.advanceTimersByTimeAsync(10);
      expect(processed()).toEqual([]);
      expect(h.services.writeMetadata).not.toHaveBeenCalled();
      if (onFail === "skip") {
        expect(h.engine.run?.status).toBe("done");
        expect(texts(h).filter((t) => t.includes("Series Already processed".toLowerCase()))).toEqual([]);
        expect(texts(h)).toEqual([
          "▶ Harbor",
          "  ◦ Series already processed → false",
          "▶ Quiet Sea",
          "  ◦ Series already processed → false",
        ]);
      } else {
        expect(h.engine.run?.status).toBe("stopped");
        expect(texts(h)).toEqual(["▶ Harbor", "  ◦ Series already processed → false", "  ■ Flow stopped"]);
      }
    }
  });

  it("fails a series at a step it does not know, and ends the walk at an edge to a missing node", async () => {
    const h = harness();
    const graph = [node("u", "teleport"), node("m", "metadata")];
    h.engine.start(flowOf(graph, [edge("start", "u"), edge("u", "m")], ["Harbor", "Quiet Sea"]));
    await vi.advanceTimersByTimeAsync(10);
    expect(h.toasts).toEqual(["Flow: Unknown step “teleport”.", "Flow: Unknown step “teleport”."]);
    expect(processed()).toEqual([]);

    const h2 = harness();
    h2.engine.start(flowOf([node("m", "metadata")], [edge("start", "m"), edge("m", "gone")]));
    await vi.advanceTimersByTimeAsync(10);
    expect(h2.engine.run?.status).toBe("done");
    expect(processed()).toEqual(["harbor"]);
  });

  it("follows the false output when it is wired, and counts a failing free-space look-up as 0 bytes", async () => {
    const h = harness();
    h.services.freeSpace.mockRejectedValue("no such drive");
    const graph = [node("s", "space_lt", { value: 5 }), node("m", "metadata"), node("c", "copy", { dest: "/x" })];
    h.engine.start(flowOf(graph, [edge("start", "s"), edge("s", "m", "true"), edge("s", "c", "false")]));
    await vi.advanceTimersByTimeAsync(10);
    expect(h.services.writeMetadata).toHaveBeenCalledTimes(1);
    expect(h.services.copyPath).not.toHaveBeenCalled();
  });
});

describe("stop, pause and resume", () => {
  it("pausing a 300 s wait ends it; after resume the walk goes on with the next node", async () => {
    const h = harness();
    h.engine.start(
      flowOf([node("w", "wait", { seconds: 300 }), node("m", "metadata")], [edge("start", "w"), edge("w", "m")]),
    );
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.engine.run).toMatchObject({ status: "waiting", progress: { label: "Waiting 300s…" } });
    h.engine.pause();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(h.engine.run?.status).toBe("paused");
    expect(h.services.writeMetadata).not.toHaveBeenCalled();
    h.engine.resume();
    await vi.advanceTimersByTimeAsync(400);
    expect(h.services.writeMetadata).toHaveBeenCalledTimes(1);
    expect(h.engine.run?.status).toBe("done");
  });

  it("stopping during a download logs the cancel, toasts it and stops the run", async () => {
    const catalog: CatalogEntry[] = [{ id: "c1", title: "Harbor" }];
    const h = harness({ catalog });
    h.engine.start(flowOf([node("d", "download"), node("m", "metadata")], [edge("start", "d"), edge("d", "m")]));
    await vi.advanceTimersByTimeAsync(2000);
    expect(h.engine.run?.progress?.label).toBe("Queued for download…");
    h.engine.stop();
    await vi.advanceTimersByTimeAsync(1000);
    expect(texts(h)).toContain("  ✗ cancelado");
    expect(h.toasts).toEqual(["Flow: cancelado"]);
    expect(h.engine.run?.status).toBe("stopped");
    expect(h.services.cancelDownload).toHaveBeenCalled();
    expect(h.services.writeMetadata).not.toHaveBeenCalled();
  });

  it("a finished download gives a catalogue-only series its folder for the next steps", async () => {
    const catalog: CatalogEntry[] = [{ id: "c9", title: "New Tide", volumePlan: [{ vol: 1, chapters: [1] }] }];
    const h = harness({ catalog, preferredSources: ["2"] });
    h.services.sources.mockResolvedValue([{ id: "1" }, { id: "2" }]);
    h.services.search.mockImplementation(async (source: string) =>
      source === "2"
        ? [
            { id: 5, title: "Other" },
            { id: 6, title: "new tide" },
          ]
        : [],
    );
    h.engine.start(
      flowOf([node("d", "download"), node("o", "organize")], [edge("start", "d"), edge("d", "o")], ["New Tide"]),
    );
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.services.search.mock.calls[0][0]).toBe("2"); // the preferred source first
    h.downloads[0].status = "done";
    h.downloads[0].result = { series_path: "/lib/New Tide" };
    await vi.advanceTimersByTimeAsync(700);
    expect(h.services.organizeByPlan).toHaveBeenCalledWith(
      expect.objectContaining({ path: "/lib/New Tide", format: "cbz" }),
      expect.any(Function),
    );
    expect(texts(h)).toContain("  ✓ Name / pack volumes — 2 volume(s) organized");
  });
});

describe("the end of a run", () => {
  const ends = (h: Harness) =>
    (h.inputs.onRunEnd as ReturnType<typeof vi.fn>).mock.calls.map(([r]) => [r.status, r.targetIndex, r.failed ?? 0]);

  it.each([
    [
      "done, a series not on disk counted as failed",
      [node("a", "metadata")],
      ["Harbor", "Elsewhere"],
      [["done", 2, 1]],
    ],
    ["ended by a Stop block", [node("s", "stop")], ["Harbor", "Quiet Sea"], [["stopped", 0, 0]]],
  ])("is reported once when %s", async (_, nodes, titles, expected) => {
    const h = harness({ onRunEnd: vi.fn() });
    h.engine.start(flowOf(nodes, [edge("start", nodes[0].id)], titles));
    await vi.advanceTimersByTimeAsync(1000);
    expect(ends(h)).toEqual(expected);
  });

  it("is reported once when the user stops it, and not again for a second press", async () => {
    const h = harness({ onRunEnd: vi.fn() });
    h.engine.start(flowOf([node("w", "wait", { seconds: 300 })], [edge("start", "w")]));
    await vi.advanceTimersByTimeAsync(1000);
    h.engine.stop();
    h.engine.stop();
    await vi.advanceTimersByTimeAsync(1000);
    expect(ends(h)).toEqual([["stopped", 0, 0]]);
  });
});

describe("duplicates", () => {
  const page = (entry: string, deletable = true) => ({
    chapter_path: "/lib/Harbor/c1.cbz",
    entry,
    in_archive: true,
    deletable,
  });
  const modes = (h: Harness) =>
    h.services.scanDuplicates.mock.calls.map((call) => {
      const a = call[0] as { exact: boolean; similar: boolean };
      return [a.exact, a.similar];
    });

  it("deletes exact copies only, all but the first deletable page of each group, and lists look-alikes", async () => {
    const h = harness();
    h.services.scanDuplicates
      .mockResolvedValueOnce({
        groups: [
          { kind: "exact", pages: [page("01.jpg"), page("07.jpg"), page("09.jpg")] },
          { kind: "exact", pages: [page("02.jpg", false), page("03.jpg"), page("04.jpg")] },
        ],
      })
      .mockResolvedValueOnce({ groups: [{ kind: "similar", pages: [page("05.jpg"), page("06.jpg")] }] });
    h.services.deleteDuplicates.mockResolvedValue({ deleted: 3 });
    h.engine.start(flowOf([node("d", "dedup", { del: true })], [edge("start", "d")]));
    await vi.advanceTimersByTimeAsync(10);
    expect(modes(h)).toEqual([
      [true, false],
      [false, true],
    ]);
    expect(h.services.deleteDuplicates).toHaveBeenCalledTimes(1);
    expect(h.services.deleteDuplicates.mock.calls[0][0].map((s: { entry: string }) => s.entry)).toEqual([
      "07.jpg",
      "09.jpg",
      "04.jpg",
    ]);
    expect(texts(h)).toEqual(
      expect.arrayContaining([
        "    − group 1: Harbor/c1.cbz › 07.jpg",
        "    − group 1: Harbor/c1.cbz › 09.jpg",
        "    − group 2: Harbor/c1.cbz › 04.jpg",
        "    ≈ similar group 1: Harbor/c1.cbz › 05.jpg, Harbor/c1.cbz › 06.jpg",
        "  ✓ Remove / find duplicates — 3 exact duplicate page(s) deleted · 1 similar group(s) listed, none deleted",
      ]),
    );
  });

  it("never deletes a group the scan did not call exact", async () => {
    const h = harness();
    h.services.scanDuplicates.mockResolvedValue({
      groups: [{ kind: "similar", pages: [page("01.jpg"), page("02.jpg")] }],
    });
    h.engine.start(flowOf([node("d", "dedup", { del: true, similar: false })], [edge("start", "d")]));
    await vi.advanceTimersByTimeAsync(10);
    expect(modes(h)).toEqual([[true, false]]);
    expect(h.services.deleteDuplicates).not.toHaveBeenCalled();
    expect(texts(h)).toContain("  ✓ Remove / find duplicates — no duplicates");
  });
});

describe("triggers and load", () => {
  it("two flows at 03:00: the second starts only if a later tick of that minute finds no run", async () => {
    const at3 = (name: string, seconds: number) =>
      flowOf([node("w", "wait", { seconds })], [edge("start", "w")], ["Harbor"], {
        name,
        triggers: [{ type: "at_time", time: "03:00" }],
      });
    const first = { ...at3("First", 120), id: "flow_a" };
    const second = { ...at3("Second", 0), id: "flow_b" };
    saveFlows([first, second]);
    const h = harness();
    vi.setSystemTime(new Date(2026, 5, 2, 3, 0, 5));
    h.engine.tick(new Date(2026, 5, 2, 3, 0, 5));
    expect(h.engine.run?.flowId).toBe("flow_a");
    await vi.advanceTimersByTimeAsync(30_000);
    h.engine.tick(new Date(2026, 5, 2, 3, 0, 35));
    expect(h.engine.run?.flowId).toBe("flow_a");
    await vi.advanceTimersByTimeAsync(120_000);
    h.engine.tick(new Date(2026, 5, 2, 3, 2, 35));
    expect(h.engine.run).toMatchObject({ flowId: "flow_a", status: "done" });

    // A quick first flow leaves the rest of the minute to the second one.
    const h2 = harness();
    saveFlows([{ ...first, graph: second.graph }, second]);
    h2.engine.tick(new Date(2026, 5, 3, 3, 0, 5));
    await vi.advanceTimersByTimeAsync(100);
    expect(h2.engine.run).toMatchObject({ flowId: "flow_a", status: "done" });
    h2.engine.tick(new Date(2026, 5, 3, 3, 0, 35));
    expect(h2.engine.run?.flowId).toBe("flow_b");
  });

  it("a flow chained with after_flow starts 500 ms after the other finishes", async () => {
    const a = { ...flowOf([node("m", "metadata")], [edge("start", "m")]), id: "flow_a" };
    const b = {
      ...flowOf([node("m", "metadata")], [edge("start", "m")], ["Quiet Sea"]),
      id: "flow_b",
      triggers: [{ type: "after_flow", flowId: "flow_a" }],
    };
    saveFlows([a, b]);
    const h = harness();
    h.engine.start(a);
    await vi.advanceTimersByTimeAsync(5);
    expect(h.engine.run).toMatchObject({ flowId: "flow_a", status: "done" });
    await vi.advanceTimersByTimeAsync(490);
    expect(h.engine.run?.flowId).toBe("flow_a");
    await vi.advanceTimersByTimeAsync(20);
    expect(h.engine.run).toMatchObject({ flowId: "flow_b", mode: "auto" });
  });

  it("at load a run that was going walks its current series again from Start", async () => {
    const flow = flowOf(
      [node("w", "wait", { seconds: 600 }), node("m", "metadata")],
      [edge("start", "w"), edge("w", "m")],
      ["Harbor", "Quiet Sea"],
    );
    const h = harness();
    h.engine.start(flow);
    await vi.advanceTimersByTimeAsync(700_000);
    expect(h.engine.run?.targetIndex).toBe(1);
    expect(JSON.parse(localStorage.getItem(FLOWS_RUN_KEY)!).status).toBe("waiting");
    h.engine.dispose();

    const again = harness();
    again.engine.load();
    expect(again.engine.run?.status).toBe("running");
    await vi.advanceTimersByTimeAsync(600_500);
    expect(again.services.writeMetadata).toHaveBeenCalledWith("/lib/Quiet Sea", expect.anything());
    expect(again.engine.run?.status).toBe("done");
    expect(processed()).toEqual(["harbor", "quietsea"]);
    again.engine.dispose();
  });

  it("the root's engine, whose code loads for a stored run, takes the run up again", async () => {
    const flow = flowOf(
      [node("w", "wait", { seconds: 600 }), node("m", "metadata")],
      [edge("start", "w"), edge("w", "m")],
    );
    const h = harness();
    h.engine.start(flow);
    await vi.advanceTimersByTimeAsync(700);
    h.engine.dispose();
    const root = renderHook(() => useFlowEngine(h.inputs, h.services as unknown as FlowServices));
    await vi.waitFor(() => expect(root.result.current.engine?.run?.flowId).toBe(flow.id));
    expect(root.result.current.busy).toBe(true);
    root.unmount();
  });

  it("damaged run records load as no run", () => {
    for (const raw of ["", "{", "[]", '{"flowId":3}', '"running"']) {
      localStorage.setItem(FLOWS_RUN_KEY, raw);
      const h = harness();
      expect(() => h.engine.load()).not.toThrow();
      expect(h.engine.run).toBeNull();
      h.engine.dispose();
    }
  });
});
