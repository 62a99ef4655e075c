// How a node looks: its kind, colour, icon, outputs and one-line summary.
import { blockDef, nodeLabel, type FlowNode } from "../../flows/model";
import { asText } from "../../store/narrow";

export type NodeKind = "start" | "action" | "condition" | "control" | "loop";

export interface Output {
  handle: string | null;
  label: string;
}

export function nodeKind(n: FlowNode): NodeKind {
  const t = n.data.blockType;
  if (t === "start") return "start";
  if (t === "repeat" || t === "repeat_until") return "loop";
  if (n.data.group === "condition") return "condition";
  if (n.data.group === "control") return "control";
  return "action";
}

export const KIND_COLOUR: Record<NodeKind, string> = {
  start: "var(--green)",
  action: "var(--accent)",
  condition: "var(--warning)",
  control: "var(--fl-control)",
  loop: "var(--fl-control)",
};

export const KIND_ICON: Record<NodeKind, string> = {
  start: "▶",
  action: "ϟ",
  condition: "◆",
  control: "◷",
  loop: "⟲",
};

export const GROUP_WORD: Record<string, string> = {
  action: "Action",
  condition: "Condition",
  control: "Control",
  trigger: "Trigger",
};

export function outputsOf(n: FlowNode): Output[] {
  switch (nodeKind(n)) {
    case "condition":
      return [
        { handle: "true", label: "If true" },
        { handle: "false", label: "If false" },
      ];
    case "loop":
      return [
        { handle: "loop", label: "Loop body" },
        { handle: "done", label: "When done" },
      ];
    default:
      return [{ handle: null, label: "Next step" }];
  }
}

const numText = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? String(v) : asText(v) || "0");

export function nodeSummary(n: FlowNode): string {
  const p = n.data.params ?? {};
  switch (n.data.blockType) {
    case "start":
      return "Runs from here";
    case "wait":
      return `${numText(p.seconds)}s`;
    case "optimize":
      return p.profileId ? "profile set" : "first profile";
    case "dedup":
      return p.del === true ? "delete exact dups" : "report only";
    case "organize":
      return `${asText(p.format).toUpperCase() || "Organize's format"} · ${asText(p.nameTemplate) || "default name"}`;
    case "rename":
      return asText(p.template) || "{title}";
    case "move":
    case "copy":
      return asText(p.dest) || "no destination";
    case "count_gt":
      return `chapters > ${numText(p.value)}`;
    case "size_gt":
      return `> ${numText(p.value)} MB`;
    case "space_lt":
      return `free < ${numText(p.value)} GB`;
    case "already_processed":
      return p.negate === true ? "if NOT processed" : "if processed";
    case "repeat":
      return `× ${numText(p.times)}`;
    case "repeat_until":
      return `until ${asText(p.test) || "…"}`;
    default:
      return "";
  }
}

/** A node as a choice in the "Then" selects: its label and summary. */
export function choiceText(n: FlowNode): string {
  const s = nodeSummary(n);
  return s ? `${nodeLabel(n)} · ${s}` : nodeLabel(n);
}

export const descriptionOf = (n: FlowNode) => blockDef(n.data.blockType)?.description ?? "";
