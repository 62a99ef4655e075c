// The Flows page's state: the stored flows, the chosen flow and node, the open palette and picker, and
// every edit, each saved at once. The run itself belongs to the root's engine.
import { useCallback, useEffect, useRef, useState } from "react";
import type { AskConfirm } from "../controls/confirm";
import type { ToastApi } from "../controls/toasts";
import { titleKeyOf } from "../library/titleKey";
import {
  loadFlows,
  newNode,
  nodeLabel,
  saveFlows,
  START_ID,
  type Flow,
  type FlowEdge,
  type FlowGraph,
  type FlowNode,
  type FlowTarget,
  type Params,
} from "./model";

/** A stored graph holds only what a flow is: the canvas's own fields stay on screen. */
export const cleanGraph = (g: FlowGraph): FlowGraph => ({
  nodes: g.nodes.map(({ id, type, position, data }) => ({
    id,
    type,
    position: { x: position.x, y: position.y },
    data,
  })),
  edges: g.edges.map(({ id, source, target, sourceHandle }) => ({
    id,
    source,
    target,
    ...(sourceHandle != null ? { sourceHandle } : {}),
  })),
});

const drawnEdgeId = () => `eg_${Date.now()}_${Math.random().toString(36).slice(2, 6).padEnd(4, "0")}`;

export function useFlowsEditor({ toasts, askConfirm }: { toasts: ToastApi; askConfirm: AskConfirm }) {
  const [flows, setFlows] = useState<Flow[]>(() => loadFlows());
  const [selectedId, setSelectedId] = useState<string | null>(() => flows[0]?.id ?? null);
  const [nodeId, setNodeId] = useState<string | null>(null);
  const [palette, setPalette] = useState(false);
  const [picker, setPicker] = useState(false);
  const addRef = useRef<HTMLButtonElement>(null);
  const live = useRef(flows);
  live.current = flows;

  const commit = useCallback((next: Flow[]) => {
    live.current = next;
    setFlows(next);
    saveFlows(next.map((f) => ({ ...f, graph: cleanGraph(f.graph) })));
  }, []);
  const flow = flows.find((f) => f.id === selectedId) ?? null;
  const update = useCallback(
    (id: string, change: (f: Flow) => Flow) => commit(live.current.map((f) => (f.id === id ? change(f) : f))),
    [commit],
  );
  const select = (id: string | null) => {
    setSelectedId(id);
    setNodeId(null);
    setPalette(false);
  };
  const append = (f: Flow) => {
    commit([...live.current, f]);
    select(f.id);
  };

  const closePalette = () => {
    setPalette(false);
    addRef.current?.focus();
  };
  useEffect(() => {
    if (nodeId && flow && !flow.graph.nodes.some((n) => n.id === nodeId)) setNodeId(null);
  }, [flow, nodeId]);

  /** Changes the chosen flow. */
  const edit = (change: (f: Flow) => Flow) => flow && update(flow.id, change);
  const setGraph = (graph: FlowGraph) => edit((f) => ({ ...f, graph }));
  const wire = (source: string, handle: string | null, target: string | null) =>
    edit((f) => {
      const leaves = (e: FlowEdge) => e.source === source && (handle === null || (e.sourceHandle ?? null) === handle);
      const edges = f.graph.edges.filter((e) => !leaves(e));
      if (target) edges.push({ id: drawnEdgeId(), source, target, ...(handle ? { sourceHandle: handle } : {}) });
      return { ...f, graph: { ...f.graph, edges } };
    });
  const connect = (c: { source: string; target: string; sourceHandle: string | null }) =>
    edit((f) => {
      const same = f.graph.edges.some(
        (e) => e.source === c.source && e.target === c.target && (e.sourceHandle ?? null) === c.sourceHandle,
      );
      if (same) return f;
      const edge: FlowEdge = { id: drawnEdgeId(), source: c.source, target: c.target };
      if (c.sourceHandle) edge.sourceHandle = c.sourceHandle;
      return { ...f, graph: { ...f.graph, edges: [...f.graph.edges, edge] } };
    });
  const addNode = (type: string) => {
    if (!flow) return;
    const n = flow.graph.nodes.length;
    const node = newNode(type, { x: 300 + (n % 3) * 30, y: 120 + n * 26 });
    update(flow.id, (f) => ({ ...f, graph: { ...f.graph, nodes: [...f.graph.nodes, node] } }));
    closePalette();
    setNodeId(node.id);
  };
  const setParams = (nodeToSet: string, params: Params) =>
    edit((f) => ({
      ...f,
      graph: {
        ...f.graph,
        nodes: f.graph.nodes.map((n) =>
          n.id === nodeToSet ? { ...n, data: { ...n.data, params: { ...n.data.params, ...params } } } : n,
        ),
      },
    }));
  const deleteNode = (node: FlowNode) => {
    if (!flow) return;
    const before = flow.graph;
    const flowId = flow.id;
    update(flowId, (f) => ({
      ...f,
      graph: {
        nodes: f.graph.nodes.filter((n) => n.id !== node.id),
        edges: f.graph.edges.filter((e) => e.source !== node.id && e.target !== node.id),
      },
    }));
    setNodeId(null);
    toasts.push(`Deleted “${nodeLabel(node)}”.`, "info", 6000, {
      label: "Undo",
      onClick: () => update(flowId, (f) => ({ ...f, graph: before })),
    });
  };
  const duplicate = (f: Flow) =>
    append({ ...structuredClone(f), graph: cleanGraph(f.graph), id: `flow_${Date.now()}`, name: `${f.name} (copy)` });
  const deleteFlow = async (f: Flow) => {
    const ok = await askConfirm({
      title: `Delete “${f.name}”?`,
      body: "The flow, its nodes, series and triggers are removed. This can't be undone.",
      okLabel: "Delete flow",
      cancelLabel: "Cancel",
      danger: true,
    });
    if (!ok) return;
    const rest = live.current.filter((x) => x.id !== f.id);
    commit(rest);
    if (selectedId === f.id) select(rest[0]?.id ?? null);
  };
  const addTarget = (t: FlowTarget) => {
    setPicker(false);
    if (!flow || flow.targets.some((x) => titleKeyOf(x.title) === titleKeyOf(t.title))) return;
    update(flow.id, (f) => ({
      ...f,
      targets: [...f.targets, { title: t.title, catalogId: t.catalogId ?? null, path: t.path ?? "" }],
    }));
  };
  const selectedNode = flow?.graph.nodes.find((n) => n.id === nodeId && n.id !== START_ID) ?? null;
  const chooseNode = (id: string | null) => {
    setNodeId(id);
    setPalette(false);
  };

  return {
    flows,
    flow,
    selectedId,
    nodeId,
    selectedNode,
    palette,
    picker,
    addRef,
    count: () => live.current.length,
    select,
    append,
    edit,
    setGraph,
    wire,
    connect,
    addNode,
    setParams,
    deleteNode,
    duplicate,
    deleteFlow,
    addTarget,
    chooseNode,
    openPalette: () => setPalette(true),
    closePalette,
    setPicker,
    closeNode: () => setNodeId(null),
  };
}

export type FlowsEditor = ReturnType<typeof useFlowsEditor>;
