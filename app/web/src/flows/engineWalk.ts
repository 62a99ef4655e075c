// Walking a flow over one series: the graph from its start node along the wired edges, or the older list
// of blocks; a stop ends the walk, a pause holds it before the next node.
import { blockDef, nodeLabel, START_ID, type FlowGraph, type ListBlock, type Params } from "./model";
import { clamp, numberOr, text } from "./engineRun";
import { act, evaluate, type SeriesContext, type StepHost } from "./engineSteps";

export const MAX_VISITS = 20000;
export const MAX_PASSES = 1000;

/** The walk ended on purpose: by a stop (the run ends) or a skip (the next series). */
export class WalkEnd {
  constructor(readonly kind: "stop" | "skip") {}
}

/** What a walk needs beyond a step's host. */
export interface WalkHost extends StepHost {
  /** Before each node: throws the stop, waits out a pause. */
  checkpoint(): Promise<void>;
  wait(seconds: number, label: string): Promise<void>;
}

export async function walkGraph(h: WalkHost, graph: FlowGraph, ctx: SeriesContext): Promise<void> {
  const nodes = new Map(graph.nodes.map((n) => [n.id, n]));
  const named = (id: string, handle: string) =>
    graph.edges.find((e) => e.source === id && (e.sourceHandle ?? null) === handle);
  const single = (id: string) => graph.edges.find((e) => e.source === id);
  const repeats = new Map<string, number>();
  const untils = new Map<string, number>();
  let current: string | undefined = START_ID;
  for (let visits = 0; current !== undefined && visits < MAX_VISITS; visits++) {
    await h.checkpoint();
    const node = nodes.get(current);
    if (!node) return;
    const type = node.data.blockType;
    const params: Params = node.data.params ?? {};
    const label = nodeLabel(node);
    if (type === "start") {
      current = single(node.id)?.target;
    } else if (node.data.group === "condition") {
      const holds = await evaluate(h, type, params, ctx);
      h.log(`  ${holds ? "✓" : "◦"} ${label} → ${holds ? "true" : "false"}`, holds ? "ok" : "warn");
      const edge = named(node.id, holds ? "true" : "false");
      // A failed test with nothing wired after it is the node's "When the test fails" choice: ending the
      // walk as completed would mark the series processed although the test kept it out.
      if (!edge && !holds) throw new WalkEnd(params.onFail === "stop" ? "stop" : "skip");
      current = edge?.target;
    } else if (type === "stop") {
      h.log("  ■ Stop flow", "warn");
      throw new WalkEnd("stop");
    } else if (type === "wait") {
      const seconds = Math.max(0, numberOr(params.seconds, 0));
      await h.wait(seconds, `Waiting ${seconds}s…`);
      h.log(`  ✓ Wait ${seconds}s`, "ok");
      current = single(node.id)?.target;
    } else if (type === "repeat") {
      const times = clamp(numberOr(params.times, 0), 0, MAX_PASSES);
      const count = repeats.get(node.id) ?? 0;
      if (count < times) {
        repeats.set(node.id, count + 1);
        h.log(`  ↻ Repeat ${count + 1}/${times}`, "info");
        current = named(node.id, "loop")?.target;
      } else {
        repeats.set(node.id, 0);
        current = named(node.id, "done")?.target;
      }
    } else if (type === "repeat_until") {
      const count = untils.get(node.id);
      if (count === undefined) {
        untils.set(node.id, 0);
        current = named(node.id, "loop")?.target;
      } else {
        const rounds = count + 1;
        const test = text(params.test) || "download_ok";
        const met = await evaluate(h, test, { value: params.value ?? 0 }, ctx);
        if (met || rounds >= MAX_PASSES) {
          untils.delete(node.id);
          h.log(`  ↻ Repeat-until: ${met ? "condition met" : "safety limit"} (${rounds})`, met ? "ok" : "warn");
          current = named(node.id, "done")?.target;
        } else {
          untils.set(node.id, rounds);
          current = named(node.id, "loop")?.target;
        }
      }
    } else if (node.data.group === "control") {
      current = single(node.id)?.target;
    } else {
      await act(h, type, params, label, ctx);
      current = single(node.id)?.target;
    }
  }
}

export async function walkBlocks(h: WalkHost, blocks: ListBlock[], ctx: SeriesContext): Promise<void> {
  const conditionTypes = ["folder_exists", "count_gt", "size_gt", "download_ok", "already_processed"];
  for (const b of blocks) {
    await h.checkpoint();
    const params = b.params ?? {};
    const label = blockDef(b.type)?.label ?? b.type;
    if (b.group === "condition" || conditionTypes.includes(b.type)) {
      if (await evaluate(h, b.type, params, ctx)) h.log(`  ✓ ${label}`, "ok");
      else {
        const stop = params.onFail === "stop";
        h.log(`  ✗ ${label} — not met → ${stop ? "stop flow" : "skip series"}`, "warn");
        throw new WalkEnd(stop ? "stop" : "skip");
      }
    } else if (b.type === "wait") {
      const seconds = Math.max(0, numberOr(params.seconds, 0));
      await h.wait(seconds, `Waiting ${seconds}s…`);
      h.log(`  ✓ Wait ${seconds}s`, "ok");
    } else if (b.type === "stop") {
      h.log("  ■ Stop flow", "warn");
      throw new WalkEnd("stop");
    } else if (b.type === "repeat") {
      const times = clamp(numberOr(params.times, 0), 0, MAX_PASSES);
      for (let pass = 1; pass <= times; pass++) {
        h.log(`  ↻ Repeat ${pass}/${times}`, "info");
        await walkBlocks(h, b.children ?? [], ctx);
      }
    } else if (b.type === "repeat_until") {
      let met = false;
      for (let round = 1; round <= MAX_PASSES && !met; round++) {
        await walkBlocks(h, b.children ?? [], ctx);
        met = await evaluate(h, text(params.test) || "download_ok", { value: params.value ?? 0 }, ctx);
        if (met) h.log(`  ↻ Repeat-until: condition met (${round})`, "ok");
      }
      if (!met) h.log("  ↻ Repeat-until: safety limit", "warn");
    } else if (b.group !== "control") {
      await act(h, b.type, params, label, ctx);
    }
  }
}
