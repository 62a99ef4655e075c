// Keeping an eye on network and offline roots: the periodic check and reconnecting a share.
import { netMount } from "../api/library";
import { errorText } from "../transport/errors";
import type { ToastKind } from "../controls/toasts";
import { getRemote, rootName } from "./roots";
import type { RootInfoTable } from "./types";

export const CHECK_EVERY_MS = 600_000;
export const FOCUS_CHECK_AFTER_MS = 120_000;

export interface RootCheckDeps {
  roots: string[];
  /** Refreshes the shared table for the roots. */
  refreshRootInfo: (roots: string[]) => Promise<unknown>;
  table: () => RootInfoTable;
  refreshLibBytes: (root: string) => unknown;
  watch: (roots: string[]) => void;
  autoRescan: () => void;
  now?: () => number;
  target?: Pick<Window, "addEventListener" | "removeEventListener">;
}

const watched = (t: RootInfoTable, roots: string[]) => roots.some((r) => t[r] && (t[r].network || !t[r].online));

/** Starts the checks for one list of roots; the returned function stops them and discards a running one. */
export function startRootChecks(d: RootCheckDeps): () => void {
  const now = d.now ?? Date.now;
  const target = d.target ?? window;
  let stopped = false;
  let last = now();

  d.refreshRootInfo(d.roots)
    .then(() => {
      if (stopped) return;
      const t = d.table();
      for (const r of d.roots) if (!t[r]?.network) void d.refreshLibBytes(r);
    })
    .catch(() => {});

  const check = async () => {
    if (stopped || !watched(d.table(), d.roots)) return;
    last = now();
    const before = { ...d.table() };
    await d.refreshRootInfo(d.roots);
    if (stopped) return;
    const after = d.table();
    if (d.roots.some((r) => before[r] && after[r] && before[r].online !== after[r].online)) d.watch(d.roots);
    if (d.roots.some((r) => after[r]?.network || before[r]?.online === false)) d.autoRescan();
  };
  const run = () => void check().catch(() => {});
  const timer = setInterval(run, CHECK_EVERY_MS);
  const onFocus = () => {
    if (now() - last >= FOCUS_CHECK_AFTER_MS) run();
  };
  target.addEventListener("focus", onFocus);
  return () => {
    stopped = true;
    clearInterval(timer);
    target.removeEventListener("focus", onFocus);
  };
}

export interface ReconnectDeps {
  refreshRootInfo: (roots: string[]) => Promise<unknown>;
  table: () => RootInfoTable;
  roots: () => string[];
  watch: (roots: string[]) => void;
  autoRescan: () => void;
  toast: (message: string, kind?: ToastKind) => void;
}

/** Connects an offline network root again with the remote record it was added with. */
export async function reconnectRoot(root: string, d: ReconnectDeps): Promise<void> {
  const remote = getRemote(root);
  if (!remote?.url) return;
  try {
    await netMount(remote.url, remote.user ?? "");
  } catch (e) {
    const text = errorText(e);
    if (text !== "cancelled") d.toast(text, "error");
    return;
  }
  const roots = d.roots();
  await d.refreshRootInfo(roots);
  const name = rootName(root);
  if (d.table()[root]?.online) {
    d.watch(roots);
    d.autoRescan();
    d.toast(`${name} is connected again.`, "success");
  } else {
    d.toast(
      `Connected to ${remote.label || "the server"}, but ${name} isn't there. It may be mounted under another name — remove the library and add it again.`,
      "error",
    );
  }
}
