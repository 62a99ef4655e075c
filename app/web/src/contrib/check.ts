// The check on the user's sent contributions: each one decided since the last check becomes an Activity entry
// and a toast, and an approval brings the catalogue's overlay up to date.
import { useEffect, useRef } from "react";
import { logActivity } from "../notify/activity";
import { CONTRIB_SEEN_KEY } from "../store/keys";
import { isRecord, readJson, writeJson } from "../store/storage";
import { myContributions, type Contribution } from "./client";

export const CHECK_MS = 1_800_000;

export function decisionText(c: Pick<Contribution, "status" | "seriesTitle" | "points" | "reason">): string {
  const title = `“${c.seriesTitle || "Untitled"}”`;
  if (c.status === "approved") return `${title} was approved: +${c.points} pts.`;
  return c.reason ? `${title} wasn't approved: ${c.reason}` : `${title} wasn't approved.`;
}

/** Asks for the user's contributions; with a stored map of last seen statuses, every one that left review
 *  since is announced. The map is then replaced. Failures wait for the next check. */
export async function checkContributions(
  push: (message: string, kind?: "info" | "success" | "error") => unknown,
  refreshCatalogue: () => unknown,
): Promise<void> {
  let items: Contribution[];
  try {
    items = (await myContributions()).items;
  } catch {
    return;
  }
  const stored = readJson(CONTRIB_SEEN_KEY);
  const seen = isRecord(stored) ? stored : null;
  const decided = seen ? items.filter((c) => c.status !== "pending" && seen[c.id] !== c.status) : [];
  writeJson(CONTRIB_SEEN_KEY, Object.fromEntries(items.map((c) => [c.id, c.status])));
  for (const c of decided) {
    const approved = c.status === "approved";
    logActivity(approved ? "contribApproved" : "contribDeclined", {
      title: c.seriesTitle || "Untitled",
      points: c.points,
      reason: c.reason,
    });
    push(decisionText(c), approved ? "success" : "info");
  }
  if (decided.some((c) => c.status === "approved")) refreshCatalogue();
}

/** The root's check: at every sign-in and every 30 minutes while someone is signed in. */
export function useContributionCheck(
  userId: string | null,
  push: Parameters<typeof checkContributions>[0],
  refreshCatalogue: () => unknown,
): void {
  const latest = useRef({ push, refreshCatalogue });
  latest.current = { push, refreshCatalogue };
  useEffect(() => {
    if (!userId) return;
    const run = () => void checkContributions(latest.current.push, latest.current.refreshCatalogue);
    run();
    const timer = setInterval(run, CHECK_MS);
    return () => clearInterval(timer);
  }, [userId]);
}
