// The one-line scan status the library hook shows.
import { baseName } from "../jobs/jobQueue";
import type { ScanProgress } from "./types";

export const STOPPING = "Stopping…";

export function scanStatusText(p: ScanProgress | null | undefined): string {
  if (!p || p.done >= p.total) return "";
  const word =
    p.phase === "chapters"
      ? "Reading chapters"
      : p.phase === "find"
        ? "Finding series"
        : `Scanning ${baseName(p.root ?? "")}`;
  return `${word} — ${p.done}/${p.total}${p.label ? ` · ${p.label}` : ""}`;
}
