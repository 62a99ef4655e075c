// The flow's graph on the canvas: one node kind, outputs at the bottom, the palette's "Add node" button.
import { memo, useMemo } from "react";
import {
  Background,
  BackgroundVariant,
  Controls,
  Handle,
  Position,
  ReactFlow,
  applyEdgeChanges,
  applyNodeChanges,
  type Connection,
  type Edge,
  type EdgeChange,
  type Node,
  type NodeChange,
  type NodeProps,
} from "@xyflow/react";
import "@xyflow/react/dist/style.css";
import {
  nodeLabel,
  START_ID,
  type FlowEdge,
  type FlowGraph,
  type FlowNode,
  type FlowNodeData,
} from "../../flows/model";
import { KIND_COLOUR, KIND_ICON, nodeKind, nodeSummary, outputsOf } from "./nodeLook";

type CanvasNode = Node<FlowNodeData, "flowNode">;

const HANDLE_COLOUR: Record<string, string> = {
  true: "var(--green)",
  done: "var(--green)",
  false: "var(--danger)",
  loop: "var(--fl-control)",
};

const FlowNodeCard = memo(function FlowNodeCard({ id, data, selected }: NodeProps<CanvasNode>) {
  const n: FlowNode = { id, type: "flowNode", position: { x: 0, y: 0 }, data };
  const kind = nodeKind(n);
  const outputs = outputsOf(n);
  const colour = KIND_COLOUR[kind];
  const summary = nodeSummary(n);
  return (
    <div
      className={`pln-fl-node${selected ? " pln-fl-node-selected" : ""}`}
      style={{ ["--node" as string]: colour }}
      data-block={data.blockType}
    >
      {kind !== "start" && <Handle type="target" position={Position.Top} className="pln-fl-handle" />}
      <span className="pln-fl-node-icon" aria-hidden="true">
        {KIND_ICON[kind]}
      </span>
      <span className="pln-fl-node-text">
        <span className="pln-fl-node-title">{nodeLabel(n)}</span>
        {summary && <span className="pln-fl-node-summary">{summary}</span>}
      </span>
      {outputs.map((o, i) => {
        const left = outputs.length === 1 ? "50%" : i === 0 ? "30%" : "70%";
        const handleColour = o.handle ? HANDLE_COLOUR[o.handle] : "var(--dim)";
        return (
          <Handle
            key={o.handle ?? "out"}
            type="source"
            position={Position.Bottom}
            id={o.handle ?? undefined}
            className="pln-fl-handle"
            style={{ left, background: handleColour }}
          />
        );
      })}
      {outputs.length === 2 &&
        outputs.map((o, i) => (
          <span
            key={`w-${o.handle}`}
            className="pln-fl-handle-word"
            style={{ left: i === 0 ? "30%" : "70%", color: HANDLE_COLOUR[o.handle!] }}
          >
            {o.handle}
          </span>
        ))}
    </div>
  );
});

const NODE_TYPES = { flowNode: FlowNodeCard };

export interface CanvasProps {
  graph: FlowGraph;
  selectedId: string | null;
  colorMode: "light" | "dark";
  onGraph: (graph: FlowGraph) => void;
  onSelect: (id: string | null) => void;
  onConnectEdge: (c: { source: string; target: string; sourceHandle: string | null }) => void;
  onAddNode: () => void;
  addRef: React.Ref<HTMLButtonElement>;
}

export function FlowCanvas(p: CanvasProps) {
  const { graph } = p;
  const byId = useMemo(() => new Map(graph.nodes.map((n) => [n.id, n])), [graph.nodes]);
  const nodes = useMemo<CanvasNode[]>(
    () =>
      graph.nodes.map((n) => ({
        ...(n as unknown as CanvasNode),
        selected: n.id === p.selectedId,
        deletable: n.id !== START_ID,
      })),
    [graph.nodes, p.selectedId],
  );
  const edges = useMemo<Edge[]>(
    () =>
      graph.edges.map((e) => {
        const from = nodeLabel(byId.get(e.source));
        const to = nodeLabel(byId.get(e.target));
        return { ...e, ariaLabel: `${from}${e.sourceHandle ? ` (${e.sourceHandle})` : ""} to ${to}` };
      }),
    [graph.edges, byId],
  );

  const onNodesChange = (changes: NodeChange<CanvasNode>[]) => {
    const kept = changes.filter((c) => !(c.type === "remove" && c.id === START_ID));
    if (kept.length === 0) return;
    for (const c of kept) if (c.type === "select" && c.selected) p.onSelect(c.id === START_ID ? null : c.id);
    const removed = kept.some((c) => c.type === "remove" && c.id === p.selectedId);
    const next = applyNodeChanges(kept, nodes) as unknown as FlowNode[];
    p.onGraph({ ...graph, nodes: next });
    if (removed) p.onSelect(null);
  };
  const onEdgesChange = (changes: EdgeChange[]) => {
    p.onGraph({ ...graph, edges: applyEdgeChanges(changes, edges) as FlowEdge[] });
  };
  const onConnect = (c: Connection) =>
    p.onConnectEdge({ source: c.source, target: c.target, sourceHandle: c.sourceHandle ?? null });

  return (
    <div className="pln-fl-canvas">
      <ReactFlow<CanvasNode, Edge>
        nodes={nodes}
        edges={edges}
        nodeTypes={NODE_TYPES}
        onNodesChange={onNodesChange}
        onEdgesChange={onEdgesChange}
        onConnect={onConnect}
        onNodeClick={(_, n) => p.onSelect(n.id === START_ID ? null : n.id)}
        onPaneClick={() => p.onSelect(null)}
        colorMode={p.colorMode}
        deleteKeyCode={["Backspace", "Delete"]}
        fitView
        fitViewOptions={{ padding: 0.25, minZoom: 0.2, maxZoom: 1.1 }}
        minZoom={0.2}
        proOptions={{ hideAttribution: true }}
      >
        <Background variant={BackgroundVariant.Dots} gap={18} size={1.4} color="var(--fl-grid)" />
        <Controls showInteractive={false} />
      </ReactFlow>
      <button ref={p.addRef} type="button" className="pln-fl-add" onClick={p.onAddNode}>
        + Add node
      </button>
    </div>
  );
}
