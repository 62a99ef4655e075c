// The side panel: a node's options, or the flow's settings with its series, triggers and run bar.
import type { ReactNode } from "react";
import { DropdownSelect, type DropdownOption } from "../../controls/DropdownSelect";
import { plural } from "../../controls/format";
import {
  blockDef,
  CONDITION_TYPES,
  START_ID,
  TRIGGERS,
  nodeLabel,
  type Flow,
  type FlowNode,
  type OptimizeProfile,
  type Params,
} from "../../flows/model";
import { choiceText, descriptionOf, GROUP_WORD, KIND_COLOUR, KIND_ICON, nodeKind, outputsOf } from "./nodeLook";

const NOTHING = "__nothing__";

function NumberField(p: {
  label?: string;
  unit?: string;
  value: unknown;
  width: number;
  min?: number;
  max?: number;
  fallback?: number;
  onChange: (n: number) => void;
}) {
  const shown = typeof p.value === "number" && Number.isFinite(p.value) ? p.value : (p.fallback ?? "");
  return (
    <label className="pln-fl-field pln-fl-number">
      {p.label && <span>{p.label}</span>}
      <input
        type="number"
        min={p.min ?? 0}
        max={p.max}
        style={{ width: p.width }}
        value={shown}
        onChange={(e) => p.onChange(e.target.value === "" ? 0 : Number(e.target.value))}
      />
      {p.unit && <span className="pln-fl-unit">{p.unit}</span>}
    </label>
  );
}

function TextField(p: { label: ReactNode; value: unknown; placeholder?: string; onChange: (v: string) => void }) {
  return (
    <label className="pln-fl-field">
      <span>{p.label}</span>
      <input
        type="text"
        value={typeof p.value === "string" ? p.value : ""}
        placeholder={p.placeholder}
        onChange={(e) => p.onChange(e.target.value)}
      />
    </label>
  );
}

function SelectField(p: {
  label: string;
  value: string | null;
  options: DropdownOption[];
  placeholder?: string;
  onChange: (v: string) => void;
}) {
  return (
    <div className="pln-fl-field">
      <span>{p.label}</span>
      <DropdownSelect
        value={p.value}
        options={p.options}
        placeholder={p.placeholder}
        ariaLabel={p.label}
        size="sm"
        onChange={(v) => p.onChange(String(v))}
      />
    </div>
  );
}

function Check(p: { label: string; checked: boolean; danger?: boolean; onChange: (on: boolean) => void }) {
  return (
    <label className={`pln-fl-check${p.danger && p.checked ? " pln-fl-danger" : ""}`}>
      <input type="checkbox" checked={p.checked} onChange={(e) => p.onChange(e.target.checked)} />
      {p.label}
    </label>
  );
}

function FailChoice({ params, set }: { params: Params; set: (p: Params) => void }) {
  return (
    <SelectField
      label="When the test fails"
      value={params.onFail === "stop" ? "stop" : "skip"}
      options={[
        { value: "skip", label: "Skip this series" },
        { value: "stop", label: "Stop the flow" },
      ]}
      onChange={(v) => set({ onFail: v })}
    />
  );
}

const Note = ({ children, danger }: { children: ReactNode; danger?: boolean }) => (
  <p className={`pln-fl-note${danger ? " pln-fl-danger" : ""}`}>{children}</p>
);

function NodeOptions(p: {
  node: FlowNode;
  profiles: OptimizeProfile[];
  defaultTemplate: string;
  set: (params: Params) => void;
}) {
  const { node, set } = p;
  const params = node.data.params ?? {};
  switch (node.data.blockType) {
    case "optimize":
      if (p.profiles.length === 0) return <Note danger>No profiles yet. Save one in Optimize first.</Note>;
      return (
        <SelectField
          label="Profile"
          placeholder="First profile"
          value={typeof params.profileId === "string" && params.profileId ? params.profileId : null}
          options={p.profiles.map((pr) => ({
            value: pr.id,
            label: pr.name || `${pr.format.toUpperCase()} · q${pr.quality}${pr.grayscale ? " · gray" : ""}`,
          }))}
          onChange={(v) => set({ profileId: v })}
        />
      );
    case "dedup":
      return (
        <>
          <Check label="Exact matches" checked={params.exact !== false} onChange={(on) => set({ exact: on })} />
          <Check label="Similar pages" checked={params.similar !== false} onChange={(on) => set({ similar: on })} />
          <Check
            label="Delete exact copies, keeping one"
            danger
            checked={params.del === true}
            onChange={(on) => set({ del: on })}
          />
          {params.del === true && (
            <Note>
              Similar pages are only listed in the log. Deleted loose pages go to the Trash; pages taken out of an
              archive can be restored from the page editor&apos;s history.
            </Note>
          )}
        </>
      );
    case "organize":
      return (
        <TextField
          label="Name template"
          placeholder={p.defaultTemplate || "Default template"}
          value={params.nameTemplate}
          onChange={(v) => set({ nameTemplate: v })}
        />
      );
    case "download":
      return <Note>Downloads the missing volumes via Suwayomi.</Note>;
    case "create_cbz":
      return <Note>Packs the whole series into a single CBZ.</Note>;
    case "metadata":
      return <Note>Writes metadata.json from the catalog.</Note>;
    case "rename":
      return (
        <TextField
          label={
            <>
              New name (use <code>{"{title}"}</code>)
            </>
          }
          value={typeof params.template === "string" ? params.template : "{title}"}
          onChange={(v) => set({ template: v })}
        />
      );
    case "move":
    case "copy":
      return (
        <TextField
          label="Destination folder"
          placeholder="/path/to/destination"
          value={params.dest}
          onChange={(v) => set({ dest: v })}
        />
      );
    case "folder_exists":
    case "download_ok":
      return <FailChoice params={params} set={set} />;
    case "count_gt":
      return (
        <>
          <NumberField
            label="More than"
            unit="chapters"
            width={84}
            value={params.value}
            onChange={(n) => set({ value: n })}
          />
          <FailChoice params={params} set={set} />
        </>
      );
    case "size_gt":
      return (
        <>
          <NumberField
            label="Bigger than"
            unit="MB"
            width={96}
            value={params.value}
            onChange={(n) => set({ value: n })}
          />
          <FailChoice params={params} set={set} />
        </>
      );
    case "space_lt":
      return (
        <>
          <NumberField
            label="Less than"
            unit="GB free"
            width={96}
            value={params.value}
            onChange={(n) => set({ value: n })}
          />
          <FailChoice params={params} set={set} />
        </>
      );
    case "already_processed":
      return (
        <>
          <SelectField
            label="Which series continue"
            value={params.negate === false ? "processed" : "not"}
            options={[
              { value: "not", label: "Only if NOT processed" },
              { value: "processed", label: "Only if already processed" },
            ]}
            onChange={(v) => set({ negate: v === "not" })}
          />
          <FailChoice params={params} set={set} />
        </>
      );
    case "wait": {
      const chips: [string, number][] = [
        ["5 min", 300],
        ["30 min", 1800],
        ["1 hour", 3600],
      ];
      return (
        <>
          <NumberField unit="seconds" width={84} value={params.seconds} onChange={(n) => set({ seconds: n })} />
          <div className="pln-fl-chips">
            {chips.map(([label, s]) => (
              <button
                key={s}
                type="button"
                className="pln-fl-chip"
                aria-pressed={params.seconds === s}
                onClick={() => set({ seconds: s })}
              >
                {label}
              </button>
            ))}
          </div>
        </>
      );
    }
    case "repeat":
      return (
        <>
          <NumberField
            unit="times"
            width={72}
            min={1}
            max={1000}
            fallback={2}
            value={params.times}
            onChange={(n) => set({ times: n })}
          />
          <Note>
            Wire the <b className="pln-fl-loop">loop</b> output through the body and back to this node;{" "}
            <b className="pln-fl-done">done</b> continues after.
          </Note>
        </>
      );
    case "repeat_until":
      return (
        <>
          <SelectField
            label="Repeat until"
            value={typeof params.test === "string" && params.test ? params.test : "download_ok"}
            options={CONDITION_TYPES.map((t) => ({ value: t, label: blockDef(t)!.label }))}
            onChange={(v) => set({ test: v })}
          />
          <Note>
            Runs the <b className="pln-fl-loop">loop</b> body (wire it back here) until the test is true, then{" "}
            <b className="pln-fl-done">done</b>.
          </Note>
        </>
      );
    default:
      return <Note>This node has no options.</Note>;
  }
}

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
      <footer className="pln-fl-run-bar">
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
