// What the root does for flows: the one engine for the window's run, fed the library and Organize's defaults.
import { readJson } from "../store/storage";
import { PREFERRED_SOURCES_KEY } from "../store/keys";
import { getDownloadRoot } from "../library/roots";
import type { LibrarySeries } from "../library/types";
import type { ToastKind } from "../controls/toasts";
import type { EngineInputs } from "./engine";
import { useFlowEngine } from "./useFlowEngine";

// Until online sources land, a flow's download step has no queue to hand its series to.
const NO_DOWNLOADS: EngineInputs["downloads"] = {
  items: [],
  enqueue: () => {
    throw new Error("Connect Suwayomi (Plugins) to fetch the missing chapters.");
  },
};

function preferredSources(): string[] {
  const v = readJson(PREFERRED_SOURCES_KEY);
  return Array.isArray(v) ? v.map(String) : [];
}

interface Inputs {
  library: LibrarySeries[];
  orgDefaults: EngineInputs["orgDefaults"];
  toast: (m: string, kind?: ToastKind) => unknown;
}

export function useFlowsRoot({ library, orgDefaults, toast }: Inputs) {
  return useFlowEngine({
    downloads: NO_DOWNLOADS,
    catalog: [],
    library: library.map((s) => ({
      title: s.title,
      path: s.path,
      catalogId: (s.catalogId as string | number | null | undefined) ?? null,
    })),
    preferredSources: preferredSources(),
    orgDefaults,
    downloadRoot: getDownloadRoot(),
    onToast: (m, kind) => void toast(m, kind),
  });
}
