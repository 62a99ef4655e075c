// The side panel: a node's options, or the flow's settings with its series, triggers and run bar.
import { DropdownSelect, type DropdownOption } from "../../controls/DropdownSelect";
import { plural } from "../../controls/format";
import { START_ID, TRIGGERS, nodeLabel, type Flow, type FlowNode, type Params } from "../../flows/model";
import type { OptimizeProfile } from "../../optimize/records";
import { choiceText, descriptionOf, GROUP_WORD, KIND_COLOUR, KIND_ICON, nodeKind, outputsOf } from "./nodeLook";

import { Check, Note, NumberField, SelectField } from "./fields";
import { NodeOptions } from "./NodeOptions";

const NOTHING = "__nothing__";

/** The select of one output: "Nothing (ends here)" or any other node but Start. */
function OutputSelect(p: {
  flow: Flow;
  node: FlowNode;
  handle: string | null;
  label: string;
  onWire: (source: string, handle: string | null, target: string | null) => void;
}) {
  const edge = p.flow.graph.edges.find(
    (e) => e.source === p.node.id && (p.handle === null || (e.sourceHandle ?? null) === p.handle),
  );
  const options: DropdownOption[] = [
    { value: NOTHING, label: "Nothing (ends here)" },
    ...p.flow.graph.nodes
      .filter((n) => n.id !== START_ID && n.id !== p.node.id)
      .map((n) => ({ value: n.id, label: choiceText(n) })),
  ];
  return (
    <SelectField
      label={p.label}
      value={edge?.target ?? NOTHING}
      options={options}
      onChange={(v) => p.onWire(p.node.id, p.handle, v === NOTHING ? null : v)}
    />
  );
}

export interface NodePanelProps {
  flow: Flow;
  node: FlowNode;
  profiles: OptimizeProfile[];
  defaultTemplate: string;
  onBack: () => void;
  onParams: (params: Params) => void;
  onWire: (source: string, handle: string | null, target: string | null) => void;
  onDelete: () => void;
}

export function NodePanel(p: NodePanelProps) {
  const kind = nodeKind(p.node);
  return (
    <section
      className="pln-fl-panel pln-fl-inspector"
      aria-label="Node options"
      style={{ ["--node" as string]: KIND_COLOUR[kind] }}
    >
      <header className="pln-fl-inspector-head">
        <button type="button" className="pln-fl-icon-btn" aria-label="Back to flow settings" onClick={p.onBack}>
          ←
        </button>
        <span className="pln-fl-node-icon" aria-hidden="true">
          {KIND_ICON[kind]}
        </span>
        <span>
          <span className="pln-fl-group-word">{GROUP_WORD[p.node.data.group] ?? "Action"}</span>
          <h3>{nodeLabel(p.node)}</h3>
        </span>
      </header>
      <div className="pln-fl-inspector-body">
        {descriptionOf(p.node) && <Note>{descriptionOf(p.node)}</Note>}
        <NodeOptions node={p.node} profiles={p.profiles} defaultTemplate={p.defaultTemplate} set={p.onParams} />
        <div className="pln-fl-block">
          <h4>Then</h4>
          {outputsOf(p.node).map((o) => (
            <OutputSelect
              key={o.handle ?? "out"}
              flow={p.flow}
              node={p.node}
              handle={o.handle}
              label={o.label}
              onWire={p.onWire}
            />
          ))}
        </div>
      </div>
      <footer className="pln-fl-inspector-foot">
        <button type="button" className="pln-btn pln-btn-danger" onClick={p.onDelete}>
          Delete node
        </button>
      </footer>
    </section>
  );
}

export interface FlowPanelProps {
  flow: Flow;
  flows: Flow[];
  busy: boolean;
  onChange: (patch: Partial<Flow>) => void;
  onAddSeries: () => void;
  onRemoveTarget: (title: string) => void;
  onWire: (source: string, handle: string | null, target: string | null) => void;
  onRunFirst: () => void;
  onRunAll: () => void;
}

export function FlowPanel(p: FlowPanelProps) {
  const { flow } = p;
  const nodeCount = flow.graph.nodes.filter((n) => n.id !== START_ID).length;
  const start = flow.graph.nodes.find((n) => n.id === START_ID);
  const targets = flow.targets.length;
  const note =
    nodeCount === 0
      ? "Add a node to the canvas to run this flow."
      : targets === 0
        ? "Add at least one series to run this flow."
        : p.busy
          ? "A flow is already running."
          : `Runs ${nodeCount} ${plural(nodeCount, "node")} on ${targets} series.`;
  const cannotRun = p.busy || nodeCount === 0 || targets === 0;
  const toggleTrigger = (type: string) => {
    const has = flow.triggers.some((t) => t.type === type);
    p.onChange({ triggers: has ? flow.triggers.filter((t) => t.type !== type) : [...flow.triggers, { type }] });
  };
  const mergeTrigger = (type: string, fields: { time?: string; flowId?: string }) =>
    p.onChange({ triggers: flow.triggers.map((t) => (t.type === type ? { ...t, ...fields } : t)) });

  return (
    <section className="pln-fl-panel pln-fl-inspector" aria-label="Flow settings">
      <div className="pln-fl-inspector-body">
        <div className="pln-fl-block">
          <div className="pln-fl-block-head">
            <h4>Series</h4>
            <span className="pln-fl-count">{targets}</span>
            <button type="button" className="pln-btn pln-btn-sm" onClick={p.onAddSeries}>
              Add
            </button>
          </div>
          {targets === 0 ? (
            <Note>Pick the series this flow works on.</Note>
          ) : (
            <ul className="pln-fl-tags">
              {flow.targets.map((t) => (
                <li key={t.title} className="pln-fl-tag">
                  {t.title}
                  <button type="button" aria-label={`Remove ${t.title}`} onClick={() => p.onRemoveTarget(t.title)}>
                    ×
                  </button>
                </li>
              ))}
            </ul>
          )}
          {targets > 1 && (
            <NumberField
              label="Wait between series"
              unit="s"
              width={72}
              value={flow.betweenSeriesWaitSec}
              onChange={(n) => p.onChange({ betweenSeriesWaitSec: n })}
            />
          )}
          <NumberField
            label="Max series per run"
            unit="0 = all"
            width={72}
            value={flow.maxTargets ?? 0}
            onChange={(n) => p.onChange({ maxTargets: n })}
          />
        </div>
        {nodeCount > 0 && start && (
          <div className="pln-fl-block">
            <h4>Starts with</h4>
            <OutputSelect flow={flow} node={start} handle={null} label="First step" onWire={p.onWire} />
          </div>
        )}
        <div className="pln-fl-block">
          <h4>Runs automatically</h4>
          <Note>You can always run it by hand from the bar below.</Note>
          {TRIGGERS.filter((t) => t.type !== "manual").map((t) => {
            const trig = flow.triggers.find((x) => x.type === t.type);
            return (
              <div key={t.type} className={`pln-fl-trigger${trig ? " pln-fl-trigger-on" : ""}`}>
                <Check label={t.label} checked={!!trig} onChange={() => toggleTrigger(t.type)} />
                {trig && t.type === "at_time" && (
                  <label className="pln-fl-field">
                    <span>Time (24h)</span>
                    <input
                      type="time"
                      style={{ width: 112 }}
                      value={trig.time || "03:00"}
                      onChange={(e) => mergeTrigger("at_time", { time: e.target.value })}
                    />
                  </label>
                )}
                {trig && t.type === "after_flow" && (
                  <DropdownSelect
                    value={trig.flowId ?? null}
                    placeholder="Pick a flow"
                    ariaLabel="Pick a flow"
                    size="sm"
                    options={p.flows
                      .filter((f) => f.id !== flow.id)
                      .map((f) => ({ value: f.id, label: f.name || "Untitled flow" }))}
                    onChange={(v) => mergeTrigger("after_flow", { flowId: String(v) })}
                  />
                )}
              </div>
            );
          })}
        </div>
      </div>
      <footer className="pln-fl-run-bar" data-tour-avoid="">
        <p className="pln-fl-note">{note}</p>
        <button type="button" className="pln-btn" disabled={cannotRun} onClick={p.onRunFirst}>
          Run on 1st series
        </button>
        <button type="button" className="pln-btn pln-btn-accent" disabled={cannotRun} onClick={p.onRunAll}>
          Start automatic on all
        </button>
      </footer>
    </section>
  );
}
