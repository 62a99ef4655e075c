// The Flows view: the stored flows and templates, the selected flow's graph, its node options or settings,
// and the current run. Every edit is saved at once; the run belongs to the root's engine.
import { useCallback, useEffect, useRef, useState } from "react";
import { useRoot } from "../../frameState/context";
import { useToasts } from "../../controls/toasts";
import { plural } from "../../controls/format";
import { titleKeyOf } from "../../library/titleKey";
import {
  loadFlows,
  loadOptimizeProfiles,
  newFlow,
  newNode,
  nodeLabel,
  saveFlows,
  START_ID,
  TEMPLATES,
  type Flow,
  type FlowEdge,
  type FlowGraph,
  type FlowNode,
  type FlowTarget,
  type Params,
} from "../../flows/model";
import { FlowCanvas } from "./FlowCanvas";
import { FlowPanel, NodePanel } from "./Inspector";
import { NodePalette, SeriesPickerDialog } from "./Dialogs";
import { RunPanel } from "./RunPanel";
import "./flows.css";

/** A stored graph holds only what a flow is: the canvas's own fields stay on screen. */
const cleanGraph = (g: FlowGraph): FlowGraph => ({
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

function pageScheme(): "light" | "dark" {
  if (typeof getComputedStyle === "undefined") return "dark";
  return getComputedStyle(document.documentElement).colorScheme.includes("light") ? "light" : "dark";
}

export default function FlowsView() {
  const root = useRoot();
  const toasts = useToasts();
  const { engine, busy } = root.flows;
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

  const profiles = loadOptimizeProfiles();
  const library = root.library.source.map((s) => ({
    title: s.title,
    path: s.path,
    catalogId: (s.catalogId as string | number | null | undefined) ?? null,
  }));

  const header = (
    <header className="pln-fl-header">
      <h1>
        Flows{" "}
        <span className="pln-fl-badge" title="Still being refined — behaviour may change.">
          Experimental
        </span>
      </h1>
      <p>
        Wire up Action, Condition and Control nodes from Start, pick series and a trigger. Flows keep running while
        Pagelin is minimized to the tray.
      </p>
    </header>
  );

  if (flows.length === 0)
    return (
      <div className="pln-view pln-fl-view">
        {header}
        <section className="pln-fl-empty">
          <div className="pln-fl-empty-icon" aria-hidden="true">
            ⟲
          </div>
          <h2>Automate your library</h2>
          <p>
            Chain downloads, optimizing, de-duplicating and organizing into one flow, then let it run on the series you
            pick.
          </p>
          <button type="button" className="pln-btn pln-btn-accent pln-fl-big" onClick={() => append(newFlow("Flow 1"))}>
            New flow
          </button>
          <p className="pln-fl-label">Or start from a template</p>
          <div className="pln-fl-template-grid">
            {TEMPLATES.map((t) => (
              <article key={t.key} className="pln-fl-template-card">
                <h3>{t.name}</h3>
                <p>{t.description}</p>
                <p className="pln-fl-mono">{t.steps}</p>
                <button type="button" className="pln-btn" onClick={() => append(t.build())}>
                  Use this template →
                </button>
              </article>
            ))}
          </div>
        </section>
      </div>
    );

  const setGraph = (graph: FlowGraph) => flow && update(flow.id, (f) => ({ ...f, graph }));
  const wire = (source: string, handle: string | null, target: string | null) => {
    if (!flow) return;
    update(flow.id, (f) => {
      const leaves = (e: FlowEdge) => e.source === source && (handle === null || (e.sourceHandle ?? null) === handle);
      const edges = f.graph.edges.filter((e) => !leaves(e));
      if (target) edges.push({ id: drawnEdgeId(), source, target, ...(handle ? { sourceHandle: handle } : {}) });
      return { ...f, graph: { ...f.graph, edges } };
    });
  };
  const connect = (c: { source: string; target: string; sourceHandle: string | null }) => {
    if (!flow) return;
    update(flow.id, (f) => {
      const same = f.graph.edges.some(
        (e) => e.source === c.source && e.target === c.target && (e.sourceHandle ?? null) === c.sourceHandle,
      );
      if (same) return f;
      const edge: FlowEdge = { id: drawnEdgeId(), source: c.source, target: c.target };
      if (c.sourceHandle) edge.sourceHandle = c.sourceHandle;
      return { ...f, graph: { ...f.graph, edges: [...f.graph.edges, edge] } };
    });
  };
  const addNode = (type: string) => {
    if (!flow) return;
    const n = flow.graph.nodes.length;
    const node = newNode(type, { x: 300 + (n % 3) * 30, y: 120 + n * 26 });
    update(flow.id, (f) => ({ ...f, graph: { ...f.graph, nodes: [...f.graph.nodes, node] } }));
    closePalette();
    setNodeId(node.id);
  };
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
  const deleteFlow = async (f: Flow) => {
    const ok = await root.askConfirm({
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

  return (
    <div className="pln-view pln-fl-view">
      {header}
      <div className={`pln-fl-grid${flow ? "" : " pln-fl-grid-two"}`}>
        <section className="pln-fl-panel pln-fl-list" aria-label="Your flows">
          <button
            type="button"
            className="pln-btn pln-btn-accent pln-fl-wide"
            onClick={() => append(newFlow(`Flow ${live.current.length + 1}`))}
          >
            New flow
          </button>
          <p className="pln-fl-label">Your flows</p>
          <ul>
            {flows.map((f) => {
              const count = f.graph.nodes.filter((n) => n.id !== START_ID).length;
              return (
                <li key={f.id}>
                  <button
                    type="button"
                    className={`pln-fl-row${f.id === selectedId ? " pln-fl-row-on" : ""}`}
                    aria-current={f.id === selectedId ? "true" : undefined}
                    onClick={() => select(f.id)}
                  >
                    <span>{f.name || "Untitled flow"}</span>
                    <span className="pln-fl-mono">
                      {count} {plural(count, "node")} · {f.targets.length} series
                    </span>
                  </button>
                </li>
              );
            })}
          </ul>
          <p className="pln-fl-label">Templates</p>
          <ul>
            {TEMPLATES.map((t) => (
              <li key={t.key}>
                <button
                  type="button"
                  className="pln-fl-row pln-fl-row-compact"
                  title={t.description}
                  onClick={() => append(t.build())}
                >
                  <span>+ {t.name}</span>
                  <span className="pln-fl-mono">{t.steps}</span>
                </button>
              </li>
            ))}
          </ul>
        </section>

        {!flow ? (
          <p className="pln-fl-panel pln-fl-note">Select a flow on the left to edit it, or create a new one.</p>
        ) : (
          <>
            <section className="pln-fl-panel pln-fl-canvas-panel" aria-label="Flow canvas">
              <div className="pln-fl-toolbar">
                <input
                  aria-label="Flow name"
                  value={flow.name}
                  onChange={(e) => update(flow.id, (f) => ({ ...f, name: e.target.value }))}
                />
                <button
                  type="button"
                  className="pln-fl-icon-btn"
                  aria-label="Duplicate flow"
                  title="Duplicate flow"
                  onClick={() =>
                    append({
                      ...structuredClone(flow),
                      graph: cleanGraph(flow.graph),
                      id: `flow_${Date.now()}`,
                      name: `${flow.name} (copy)`,
                    })
                  }
                >
                  <svg
                    width="15"
                    height="15"
                    viewBox="0 0 16 16"
                    fill="none"
                    stroke="currentColor"
                    strokeWidth="1.5"
                    aria-hidden="true"
                  >
                    <rect x="5" y="5" width="9" height="9" rx="2" />
                    <path d="M11 5V3.5A1.5 1.5 0 0 0 9.5 2h-6A1.5 1.5 0 0 0 2 3.5v6A1.5 1.5 0 0 0 3.5 11H5" />
                  </svg>
                </button>
                <button
                  type="button"
                  className="pln-fl-icon-btn"
                  aria-label="Delete flow"
                  title="Delete flow"
                  onClick={() => void deleteFlow(flow)}
                >
                  <svg
                    width="15"
                    height="15"
                    viewBox="0 0 16 16"
                    fill="none"
                    stroke="currentColor"
                    strokeWidth="1.5"
                    aria-hidden="true"
                  >
                    <path d="M2.5 4h11M6 4V2.5h4V4M4 4l.7 9.5h6.6L12 4M6.8 6.5v4.5M9.2 6.5v4.5" />
                  </svg>
                </button>
              </div>
              <div className="pln-fl-canvas-wrap">
                <FlowCanvas
                  key={flow.id}
                  graph={flow.graph}
                  selectedId={nodeId}
                  colorMode={pageScheme()}
                  onGraph={setGraph}
                  onSelect={(id) => {
                    setNodeId(id);
                    setPalette(false);
                  }}
                  onConnectEdge={connect}
                  onAddNode={() => setPalette(true)}
                  addRef={addRef}
                />
                {palette && <NodePalette onPick={addNode} onClose={closePalette} />}
              </div>
              <div className="pln-fl-legend">
                <span>
                  Drag from a node&apos;s bottom dot to another node&apos;s top to connect, or pick the next step in a
                  node&apos;s options.
                </span>
                <span className="pln-fl-key pln-fl-done">true / done</span>
                <span className="pln-fl-key pln-fl-danger">false</span>
                <span className="pln-fl-key pln-fl-loop">loop</span>
              </div>
              <RunPanel engine={engine} />
            </section>
            {selectedNode ? (
              <NodePanel
                flow={flow}
                node={selectedNode}
                profiles={profiles}
                defaultTemplate={root.orgDefaults?.orgNameTemplate ?? ""}
                onBack={() => setNodeId(null)}
                onParams={(params: Params) =>
                  update(flow.id, (f) => ({
                    ...f,
                    graph: {
                      ...f.graph,
                      nodes: f.graph.nodes.map((n) =>
                        n.id === selectedNode.id
                          ? { ...n, data: { ...n.data, params: { ...n.data.params, ...params } } }
                          : n,
                      ),
                    },
                  }))
                }
                onWire={wire}
                onDelete={() => deleteNode(selectedNode)}
              />
            ) : (
              <FlowPanel
                flow={flow}
                flows={flows}
                busy={busy}
                onChange={(patch) => update(flow.id, (f) => ({ ...f, ...patch }))}
                onAddSeries={() => setPicker(true)}
                onRemoveTarget={(title) =>
                  update(flow.id, (f) => ({ ...f, targets: f.targets.filter((t) => t.title !== title) }))
                }
                onWire={wire}
                onRunFirst={() => engine.start(flow, flow.targets.slice(0, 1), "manual")}
                onRunAll={() => engine.start(flow, flow.targets, "auto")}
              />
            )}
          </>
        )}
      </div>
      {picker && flow && (
        <SeriesPickerDialog
          library={library}
          catalog={root.catalog ?? []}
          taken={flow.targets}
          onPick={addTarget}
          onClose={() => setPicker(false)}
        />
      )}
    </div>
  );
}
