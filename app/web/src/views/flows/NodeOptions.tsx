// A node's own options in the inspector, by block type.
import { blockDef, CONDITION_TYPES, type FlowNode, type Params } from "../../flows/model";
import type { OptimizeProfile } from "../../optimize/records";
import { FORMATS } from "../../organize/organizeState";
import { Check, FailChoice, Note, NumberField, SelectField, TextField } from "./fields";

/** The conditions that compare with a number: its label, unit and field width. */
const LIMITS: Record<string, [string, string, number]> = {
  count_gt: ["More than", "chapters", 84],
  size_gt: ["Bigger than", "MB", 96],
  space_lt: ["Less than", "GB free", 96],
};

export function NodeOptions(p: {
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
        <>
          <SelectField
            label="Format"
            placeholder="As Organize's last run"
            value={typeof params.format === "string" && params.format ? params.format : null}
            options={FORMATS.map((f) => ({ value: f, label: f.toUpperCase() }))}
            onChange={(v) => set({ format: v })}
          />
          <TextField
            label="Name template"
            placeholder={p.defaultTemplate || "Default template"}
            value={params.nameTemplate}
            onChange={(v) => set({ nameTemplate: v })}
          />
        </>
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
    case "size_gt":
    case "space_lt": {
      const [label, unit, width] = LIMITS[node.data.blockType];
      return (
        <>
          <NumberField
            label={label}
            unit={unit}
            width={width}
            value={params.value}
            onChange={(n) => set({ value: n })}
          />
          <FailChoice params={params} set={set} />
        </>
      );
    }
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
