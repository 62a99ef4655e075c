// Flows: the user's automations as stored, the block catalogue, triggers and templates, identifiers, and
// loading (with the conversion of flows kept in the older list form) and saving.
import type { OptimizeProfile } from "../optimize/records";
import { FLOWS_KEY, OPTIMIZE_PROFILES_KEY } from "../store/keys";
import { num } from "../store/narrow";
import { isRecord, readJson, writeJson } from "../store/storage";

export type BlockGroup = "action" | "condition" | "control";
export type Params = Record<string, unknown>;

export interface BlockDef {
  group: BlockGroup;
  type: string;
  label: string;
  description: string;
  params: Params;
  hasChildren?: boolean;
}

export const BLOCKS: BlockDef[] = [
  {
    group: "action",
    type: "download",
    label: "Download series",
    description: "Search the series in your Suwayomi sources and download the missing volumes.",
    params: {},
  },
  {
    group: "action",
    type: "optimize",
    label: "Optimize (profile)",
    description: "Re-encode images with a saved Optimize profile.",
    params: { profileId: "" },
  },
  {
    group: "action",
    type: "dedup",
    label: "Remove / find duplicates",
    description: "Scan for duplicate pages; optionally delete exact copies (look-alikes are only listed).",
    params: { threshold: 5, exact: true, similar: true, del: false },
  },
  {
    group: "action",
    type: "organize",
    label: "Name / pack volumes",
    description: "Organize into volumes with a name template.",
    // The flow keeps a format of its own: what Organize last used is no choice the flow shows.
    params: { nameTemplate: "", format: "cbz" },
  },
  {
    group: "action",
    type: "create_cbz",
    label: "Create CBZ",
    description: "Pack the whole series into a single CBZ file.",
    params: {},
  },
  {
    group: "action",
    type: "rename",
    label: "Rename folder",
    description: "Rename the series folder from a template ({title}).",
    params: { template: "{title}" },
  },
  {
    group: "action",
    type: "move",
    label: "Move to folder",
    description: "Move the series folder to another location.",
    params: { dest: "" },
  },
  {
    group: "action",
    type: "copy",
    label: "Copy to folder",
    description: "Copy the series folder to another location.",
    params: { dest: "" },
  },
  {
    group: "action",
    type: "metadata",
    label: "Save metadata",
    description: "Write a metadata.json in the series with the catalog data.",
    params: {},
  },
  {
    group: "condition",
    type: "folder_exists",
    label: "Series is on disk",
    description: "Continue only if the series folder exists locally.",
    params: { onFail: "skip" },
  },
  {
    group: "condition",
    type: "count_gt",
    label: "Chapters > X",
    description: "Continue only if the series has more than X chapters on disk.",
    params: { value: 1, onFail: "skip" },
  },
  {
    group: "condition",
    type: "size_gt",
    label: "Size > X MB",
    description: "Continue only if the series takes more than X MB.",
    params: { value: 100, onFail: "skip" },
  },
  {
    group: "condition",
    type: "space_lt",
    label: "Free space < X GB",
    description: "Continue only if the downloads disk has less than X GB free.",
    params: { value: 5, onFail: "skip" },
  },
  {
    group: "condition",
    type: "download_ok",
    label: "Download succeeded",
    description: "Continue only if the previous download step finished without error.",
    params: { onFail: "skip" },
  },
  {
    group: "condition",
    type: "already_processed",
    label: "Series already processed",
    description: "Continue only if (or only if NOT) this series was already processed by a flow.",
    params: { negate: true, onFail: "skip" },
  },
  {
    group: "control",
    type: "wait",
    label: "Wait",
    description: "Pause the flow for a while before the next block.",
    params: { seconds: 300 },
  },
  {
    group: "control",
    type: "repeat",
    label: "Repeat X times",
    description: "Run the blocks inside X times.",
    params: { times: 2 },
    hasChildren: true,
  },
  {
    group: "control",
    type: "repeat_until",
    label: "Repeat until…",
    description: "Run the blocks inside until a condition is met.",
    params: { test: "download_ok", value: 0 },
    hasChildren: true,
  },
  { group: "control", type: "stop", label: "Stop flow", description: "End the flow entirely.", params: {} },
];

export const blockDef = (type: string): BlockDef | undefined => BLOCKS.find((b) => b.type === type);

export const CONDITION_TYPES = BLOCKS.filter((b) => b.group === "condition").map((b) => b.type);

export interface TriggerDef {
  type: string;
  label: string;
}

export const TRIGGERS: TriggerDef[] = [
  { type: "manual", label: "Manually" },
  { type: "auto", label: "When you press 'Start automatic'" },
  { type: "on_startup", label: "When Pagelin starts" },
  { type: "at_time", label: "At a set time" },
  { type: "on_new_download", label: "When a new download appears" },
  { type: "after_flow", label: "After another flow finishes" },
];

export interface FlowTrigger {
  type: string;
  time?: string;
  flowId?: string;
}

export interface FlowNodeData {
  blockType: string;
  group: string;
  params: Params;
  [key: string]: unknown;
}

export interface FlowNode {
  id: string;
  type: "flowNode";
  position: { x: number; y: number };
  data: FlowNodeData;
}

export interface FlowEdge {
  id: string;
  source: string;
  target: string;
  sourceHandle?: string | null;
}

export interface FlowGraph {
  nodes: FlowNode[];
  edges: FlowEdge[];
}

export interface FlowTarget {
  title: string;
  catalogId: string | number | null;
  path: string;
}

/** A block of the older list form: a tree, children run inside repeats. */
export interface ListBlock {
  id: string;
  group: string;
  type: string;
  params: Params;
  children: ListBlock[];
}

export interface Flow {
  id: string;
  name: string;
  enabled: boolean;
  triggers: FlowTrigger[];
  graph: FlowGraph;
  targets: FlowTarget[];
  betweenSeriesWaitSec: number;
  maxTargets?: number;
}

export const START_ID = "start";

let idCounter = 0;

/** Prefix, the time in milliseconds and a counter of this session: `flow`, `nd`, `blk` or `eg`. */
export function makeId(prefix: string): string {
  return `${prefix}_${Date.now()}_${idCounter++}`;
}

export const startNode = (x: number, y: number): FlowNode => ({
  id: START_ID,
  type: "flowNode",
  position: { x, y },
  data: { blockType: "start", group: "trigger", params: {} },
});

export function newNode(blockType: string, position: { x: number; y: number }, params: Params = {}): FlowNode {
  const def = blockDef(blockType);
  return {
    id: makeId("nd"),
    type: "flowNode",
    position,
    data: { blockType, group: def?.group ?? "action", params: { ...(def?.params ?? {}), ...params } },
  };
}

export function newFlow(name = "New flow"): Flow {
  return {
    id: makeId("flow"),
    name,
    enabled: true,
    triggers: [{ type: "manual" }],
    graph: { nodes: [startNode(60, 40)], edges: [] },
    targets: [],
    betweenSeriesWaitSec: 0,
  };
}

export const isCondition = (n: FlowNode | undefined): boolean => n?.data.group === "condition";

/** The edge that continues after `from`: its "true" output for a condition, else its single output. */
const chainEdge = (from: FlowNode, to: FlowNode, handle?: string | null): FlowEdge => ({
  id: makeId("eg"),
  source: from.id,
  target: to.id,
  ...(handle !== undefined ? { sourceHandle: handle } : isCondition(from) ? { sourceHandle: "true" } : {}),
});

/** Label of a node in lists and messages. */
export function nodeLabel(n: FlowNode | undefined): string {
  if (!n) return "Node";
  if (n.data.blockType === "start") return "Start";
  return blockDef(n.data.blockType)?.label ?? (n.data.blockType || "Node");
}

export interface Template {
  key: string;
  name: string;
  description: string;
  steps: string;
  build: () => Flow;
}

function chainFlow(name: string, chain: [string, Params?][], extra: Partial<Flow> = {}): Flow {
  const flow = { ...newFlow(name), ...extra };
  const start = startNode(80, 32);
  const nodes = [start, ...chain.map(([type, params], i) => newNode(type, { x: 80, y: 150 + i * 120 }, params))];
  const edges = nodes.slice(1).map((n, i) => chainEdge(nodes[i], n));
  return { ...flow, graph: { nodes, edges } };
}

export const TEMPLATES: Template[] = [
  {
    key: "download_organize",
    name: "Download & organize",
    description: "The basics: fetch the series from your sources, then pack the chapters into cleanly-named volumes.",
    steps: "Download → Name/pack volumes",
    build: () => chainFlow("Download & organize", [["download"], ["organize"]]),
  },
  {
    key: "full_pipeline",
    name: "Full pipeline",
    description:
      "The whole treatment for new series: download, shrink the images with your Optimize profile, drop duplicate pages, then pack into volumes.",
    steps: "Download → Optimize → Find duplicates → Name/pack volumes",
    build: () => chainFlow("Full pipeline", [["download"], ["optimize"], ["dedup"], ["organize"]]),
  },
  {
    key: "tidy_library",
    name: "Tidy existing series",
    description:
      "Clean up series you already downloaded: only runs if it's on disk, deletes duplicate pages, repacks volumes and writes a metadata file. No downloading.",
    steps: "If on disk → Remove duplicates → Name/pack volumes → Save metadata",
    build: () =>
      chainFlow("Tidy existing series", [["folder_exists"], ["dedup", { del: true }], ["organize"], ["metadata"]]),
  },
  {
    key: "overnight",
    name: "Overnight batch",
    description:
      "Runs on its own at 3 AM: downloads, optimizes and organizes up to 5 series, waiting 5 min between each so your sources aren't hammered.",
    steps: "At 03:00 · Download → Optimize → Name/pack volumes",
    build: () =>
      chainFlow("Overnight batch", [["download"], ["optimize"], ["organize"]], {
        triggers: [{ type: "manual" }, { type: "at_time", time: "03:00" }],
        betweenSeriesWaitSec: 300,
        maxTargets: 5,
      }),
  },
];

// ---- Loading -------------------------------------------------------------------------------------------

/** A step of the oldest flat form, or a block of the tree form, as a block. */
function readBlock(raw: unknown): ListBlock | null {
  if (!isRecord(raw) || typeof raw.type !== "string") return null;
  const id = typeof raw.id === "string" ? raw.id : makeId("blk");
  const children = Array.isArray(raw.children) ? raw.children.map(readBlock).filter((b) => b !== null) : [];
  const params = isRecord(raw.params) ? { ...raw.params } : {};
  const group = typeof raw.group === "string" ? raw.group : (blockDef(raw.type)?.group ?? "action");
  return { id, group, type: raw.type, params, children };
}

function stepToBlock(raw: unknown): ListBlock | null {
  if (!isRecord(raw) || typeof raw.type !== "string") return null;
  const { type, id, ...rest } = raw;
  const blockId = typeof id === "string" ? id : makeId("blk");
  if (type === "wait")
    return { id: blockId, group: "control", type, params: { seconds: num(rest.seconds, 300) }, children: [] };
  return { id: blockId, group: "action", type, params: rest, children: [] };
}

/**
 * Blocks of the list form as a chain from Start, depth first. A repeat's children become its loop body:
 * its "loop" output leads to the first child, the last child back to the repeat, and "done" goes on.
 */
export function blocksToGraph(blocks: ListBlock[]): FlowGraph {
  if (blocks.length === 0) return { nodes: [], edges: [] };
  const start = startNode(60, 40);
  const nodes: FlowNode[] = [start];
  const edges: FlowEdge[] = [];
  type Exit = { node: FlowNode; handle: string | null | undefined };
  const place = (list: ListBlock[], exits: Exit[]): Exit[] => {
    for (const b of list) {
      const node: FlowNode = {
        id: b.id,
        type: "flowNode",
        position: { x: 60, y: 140 + (nodes.length - 1) * 100 },
        data: { blockType: b.type, group: blockDef(b.type)?.group ?? b.group ?? "action", params: { ...b.params } },
      };
      nodes.push(node);
      for (const e of exits) edges.push(chainEdge(e.node, node, e.handle));
      if (b.type === "repeat" || b.type === "repeat_until") {
        if (b.children.length > 0) {
          const bodyEnd = place(b.children, [{ node, handle: "loop" }]);
          for (const e of bodyEnd) edges.push(chainEdge(e.node, node, e.handle));
        }
        exits = [{ node, handle: "done" }];
      } else exits = [{ node, handle: undefined }];
    }
    return exits;
  };
  place(blocks, [{ node: start, handle: undefined }]);
  return { nodes, edges };
}

function readNode(raw: unknown): FlowNode | null {
  if (!isRecord(raw) || typeof raw.id !== "string" || raw.id === "") return null;
  const pos = isRecord(raw.position) ? raw.position : {};
  const data = isRecord(raw.data) ? raw.data : {};
  const blockType = raw.id === START_ID ? "start" : typeof data.blockType === "string" ? data.blockType : "";
  const group =
    blockType === "start"
      ? "trigger"
      : (blockDef(blockType)?.group ?? (typeof data.group === "string" ? data.group : "action"));
  return {
    id: raw.id,
    type: "flowNode",
    position: { x: num(pos.x, 0), y: num(pos.y, 0) },
    data: { blockType, group, params: isRecord(data.params) ? data.params : {} },
  };
}

function readGraph(raw: unknown): FlowGraph {
  const g = isRecord(raw) ? raw : {};
  const nodes = (Array.isArray(g.nodes) ? g.nodes : []).map(readNode).filter((n) => n !== null);
  const ids = new Set<string>();
  const unique = nodes.filter((n) => !ids.has(n.id) && !!ids.add(n.id));
  if (unique.length > 0 && !ids.has(START_ID)) {
    unique.unshift(startNode(60, 40));
    ids.add(START_ID);
  }
  const edges: FlowEdge[] = [];
  for (const e of Array.isArray(g.edges) ? g.edges : []) {
    if (!isRecord(e) || typeof e.source !== "string" || typeof e.target !== "string") continue;
    // An edge whose ends are gone would only confuse the canvas; the walk would end there anyway.
    if (!ids.has(e.source) || !ids.has(e.target)) continue;
    const handle = typeof e.sourceHandle === "string" ? e.sourceHandle : null;
    edges.push({
      id: typeof e.id === "string" ? e.id : makeId("eg"),
      source: e.source,
      target: e.target,
      ...(handle !== null ? { sourceHandle: handle } : {}),
    });
  }
  return { nodes: unique, edges };
}

function readTarget(raw: unknown): FlowTarget | null {
  if (!isRecord(raw) || typeof raw.title !== "string") return null;
  const id = raw.catalogId;
  return {
    title: raw.title,
    catalogId: typeof id === "string" || typeof id === "number" ? id : null,
    path: typeof raw.path === "string" ? raw.path : "",
  };
}

function readTrigger(raw: unknown): FlowTrigger | null {
  if (!isRecord(raw) || typeof raw.type !== "string") return null;
  const t: FlowTrigger = { type: raw.type };
  if (typeof raw.time === "string") t.time = raw.time;
  if (typeof raw.flowId === "string" || typeof raw.flowId === "number") t.flowId = String(raw.flowId);
  return t;
}

/** One stored record as a graph flow; null for something that is not a flow at all. */
export function normalizeFlow(raw: unknown): Flow | null {
  if (!isRecord(raw)) return null;
  let blocks: ListBlock[] = [];
  if (Array.isArray(raw.steps)) blocks = raw.steps.map(stepToBlock).filter((b) => b !== null);
  else if (Array.isArray(raw.blocks)) blocks = raw.blocks.map(readBlock).filter((b) => b !== null);
  let graph = readGraph(raw.graph);
  if (graph.nodes.length === 0) graph = blocksToGraph(blocks);
  if (graph.nodes.length === 0) graph = { nodes: [startNode(60, 40)], edges: [] };
  const flow: Flow = {
    id: typeof raw.id === "string" && raw.id !== "" ? raw.id : makeId("flow"),
    name: typeof raw.name === "string" ? raw.name : "",
    enabled: raw.enabled !== false,
    triggers: Array.isArray(raw.triggers)
      ? raw.triggers.map(readTrigger).filter((t) => t !== null)
      : [{ type: "manual" }],
    graph,
    targets: Array.isArray(raw.targets) ? raw.targets.map(readTarget).filter((t) => t !== null) : [],
    betweenSeriesWaitSec: Math.max(0, num(raw.betweenSeriesWaitSec, 0)),
  };
  if (typeof raw.maxTargets === "number" && Number.isFinite(raw.maxTargets)) flow.maxTargets = raw.maxTargets;
  return flow;
}

export function loadFlows(): Flow[] {
  const raw = readJson(FLOWS_KEY);
  if (!Array.isArray(raw)) return [];
  return raw.map(normalizeFlow).filter((f) => f !== null);
}

export function saveFlows(flows: Flow[]): void {
  writeJson(FLOWS_KEY, flows);
}

export const hasBlocks = (f: Flow): boolean => f.graph.nodes.some((n) => n.id !== START_ID);

export function loadOptimizeProfiles(): OptimizeProfile[] {
  const raw = readJson(OPTIMIZE_PROFILES_KEY);
  if (!Array.isArray(raw)) return [];
  return raw
    .filter((p): p is Record<string, unknown> => isRecord(p) && typeof p.id === "string")
    .map((p) => ({
      id: p.id as string,
      name: typeof p.name === "string" ? p.name : "",
      format: typeof p.format === "string" ? p.format : "webp",
      width: num(p.width, 0),
      height: num(p.height, 0),
      quality: num(p.quality, 80),
      grayscale: p.grayscale === true,
    }));
}

/** What a flow's steps will delete, one phrase per deleting step (none when nothing deletes). */
export function deletingSteps(flow: Pick<Flow, "graph">): string[] {
  return flow.graph.nodes
    .map((n) => n.data)
    .filter((d) => d.blockType === "dedup" && d.params?.del === true && d.params?.exact !== false)
    .map(() => "exact duplicate pages (loose ones go to the Trash, those inside CBZ archives are rewritten out)");
}

/** The confirmation a run with a deleting step asks first; null for a flow that deletes nothing. */
export function deleteConfirmation(flow: Pick<Flow, "name" | "graph">, targets: readonly Pick<FlowTarget, "title">[]) {
  const what = [...new Set(deletingSteps(flow))];
  if (what.length === 0) return null;
  const names = targets.map((t) => t.title);
  const where =
    names.length === 0 ? "the series it finds" : names.length <= 3 ? names.join(", ") : `${names.length} series`;
  return {
    title: `Run “${flow.name}”?`,
    body: `This flow deletes ${what.join(" and ")} in ${where}. Nothing else is removed.`,
    detail: names.join(" · "),
    okLabel: "Run and delete",
    cancelLabel: "Cancel",
    danger: true,
  };
}
