// What the phone may ask the desktop to do: the remote job kinds, the saved flows and the installed sources,
// pushed at start and every 30 s.
import { sources as suwayomiSources } from "../sources/suwayomi";
import { loadFlows } from "../flows/model";
import { isRecord, readJson, writeJson } from "../store/storage";
import { PHONE_LINK_SOURCES_KEY, PREFERRED_SOURCES_KEY } from "../store/keys";

export const TOOLS_MS = 30_000;
/** The kinds offered; the server also takes "dedup_delete", which the phone sends from a scan's result. */
export const TOOL_KINDS = ["organize", "optimize", "dedup", "flow", "source_link"] as const;

export interface ToolSource {
  id: string;
  label: string;
  icon: string;
}

export interface ToolsSnapshot {
  scheduling: true;
  kinds: string[];
  flows: { id: string; name: string; targets: number }[];
  sources: ToolSource[];
}

const filled = (v: unknown) => (typeof v === "string" && v.trim() ? v : "");

/** A source of the server as the phone lists it; its icon only when it is image data already. */
function toolSource(s: Record<string, unknown>): ToolSource {
  const icon = [s.icon, s.iconUrl].find((v) => typeof v === "string" && v.startsWith("data:image/"));
  return {
    id: String(s.id),
    label: filled(s.linkLabel) || filled(s.displayName) || filled(s.name) || "Source",
    icon: (icon as string | undefined) ?? "",
  };
}

/** The installed sources in the user's preferred order: preferred ones first, as the preference lists them. */
export function orderedSources(list: unknown, preferred: unknown): ToolSource[] {
  const sources = (Array.isArray(list) ? list : [])
    .filter((s): s is Record<string, unknown> => isRecord(s) && (typeof s.id === "string" || typeof s.id === "number"))
    .map(toolSource);
  const order = Array.isArray(preferred) ? preferred.map(String) : [];
  const rank = (s: ToolSource) => {
    const i = order.indexOf(s.id);
    return i < 0 ? order.length : i;
  };
  return sources
    .map((s, i) => ({ s, i }))
    .sort((a, b) => rank(a.s) - rank(b.s) || a.i - b.i)
    .map((x) => x.s);
}

/** The list saved at the last refresh; misshapen entries are left out. */
export function savedSources(): ToolSource[] {
  const v = readJson(PHONE_LINK_SOURCES_KEY);
  return (Array.isArray(v) ? v : [])
    .filter((s): s is Record<string, unknown> => isRecord(s) && typeof s.id === "string" && typeof s.label === "string")
    .map((s) => ({ id: s.id as string, label: s.label as string, icon: typeof s.icon === "string" ? s.icon : "" }));
}

/** The installed sources when the source server answers (and saved for when it does not), else the saved list. */
export async function linkSources(): Promise<ToolSource[]> {
  let answer: unknown;
  try {
    answer = await suwayomiSources();
  } catch {
    return savedSources();
  }
  if (!Array.isArray(answer)) return savedSources();
  const sources = orderedSources(answer, readJson(PREFERRED_SOURCES_KEY));
  writeJson(PHONE_LINK_SOURCES_KEY, sources);
  return sources;
}

export async function toolsSnapshot(): Promise<ToolsSnapshot> {
  return {
    scheduling: true,
    kinds: [...TOOL_KINDS],
    flows: loadFlows().map((f) => ({ id: f.id, name: f.name || "Flow", targets: f.targets.length })),
    sources: await linkSources(),
  };
}
