// Opening the Plugins view with a request for one of its cards, kept until the card acknowledges it.
import { useCallback, useState } from "react";
import { acknowledge, mergeRequest, type PluginsFlag, type PluginsRequest } from "../frameState/pluginsRequest";

export function usePluginsNav(openView: (id: string) => void) {
  const [request, setRequest] = useState<PluginsRequest | null>(null);
  const openPlugins = useCallback(
    (next?: PluginsRequest) => {
      setRequest((waiting) => mergeRequest(waiting, next));
      openView("plugins");
    },
    [openView],
  );
  const acknowledgePlugins = useCallback((flag: PluginsFlag) => setRequest((r) => acknowledge(r, flag)), []);
  return { openPlugins, pluginsRequest: request, acknowledgePlugins };
}
