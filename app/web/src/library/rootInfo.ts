// The state of each root (network, online, file system), held for the whole front end.
import { libraryRootInfo } from "../api/library";
import { getNetworkRoots, getRoots, setNetworkRoots } from "./roots";
import type { RootInfoTable } from "./types";
import { moduleState } from "../store/moduleState";

let table!: RootInfoTable;
moduleState(() => (table = {}));

export const rootInfoTable = (): RootInfoTable => table;

/** Asks the back end about the roots; a root once seen as an online share stays a network root when it vanishes. */
export async function refreshRootInfo(roots: string[] = getRoots()): Promise<RootInfoTable> {
  const answers = await libraryRootInfo(roots);
  const known = new Set(getNetworkRoots().filter((r) => roots.includes(r)));
  for (const a of answers) if (a.network && a.online) known.add(a.path);
  const fresh: RootInfoTable = {};
  for (const a of answers) {
    if (known.has(a.path) && !a.network) fresh[a.path] = { network: true, online: false, fs: "" };
    else fresh[a.path] = { network: !!a.network || known.has(a.path), online: !!a.online, fs: a.fs ?? "" };
  }
  setNetworkRoots([...known]);
  table = { ...table, ...fresh };
  return fresh;
}
