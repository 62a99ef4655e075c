// The Plugins view's cards, one per plugin, in the order they are shown. A plugin adds its entry here;
// `changelog` names its releases in notify/changelogs, which the card lists until they are seen.
import type { ComponentType } from "react";
import { LEARN_CARD, LearnCard } from "../../learn/LearnCard";
import { PANEL_DRIFT } from "../../releases/tracker";
import { PanelDriftCard, PanelDriftTagline } from "./PanelDriftCard";
import { TrackingCard, TrackingTagline } from "./TrackingCard";
import { currentVersion, type PluginId } from "../../notify/changelogs";
import type { PluginsFlag, PluginsRequest } from "../../frameState/pluginsRequest";

export interface PluginCardProps {
  /** What the opener asked for; the card acknowledges each flag at once. */
  request: PluginsRequest | null;
  acknowledge: (flag: PluginsFlag) => void;
}

export interface PluginCardDef {
  id: string;
  name: string;
  tagline: string;
  /** Draws the tagline where it follows the plugin's state (in place of `tagline`). */
  LiveTagline?: ComponentType;
  version?: string;
  changelog?: PluginId;
  /** The card's body, under the frame's name and tagline. */
  component: ComponentType<PluginCardProps>;
}

export const PLUGIN_CARDS: PluginCardDef[] = [
  {
    id: "learn",
    name: LEARN_CARD.name,
    tagline: LEARN_CARD.tagline,
    version: currentVersion("learn"),
    changelog: "learn",
    component: LearnCard,
  },
  {
    id: "paneldrift",
    name: PANEL_DRIFT.name,
    tagline: "Release tracker",
    LiveTagline: PanelDriftTagline,
    component: PanelDriftCard,
  },
  {
    id: "tracking",
    name: "Tracking",
    tagline: "Reading tracker",
    version: "0.1.0",
    LiveTagline: TrackingTagline,
    component: TrackingCard,
  },
];
