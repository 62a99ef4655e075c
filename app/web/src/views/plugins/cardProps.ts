// What the Plugins view hands each card.
import type { PluginsFlag, PluginsRequest } from "../../frameState/pluginsRequest";

export interface PluginCardProps {
  /** What the opener asked for; the card acknowledges each flag at once. */
  request: PluginsRequest | null;
  acknowledge: (flag: PluginsFlag) => void;
}
