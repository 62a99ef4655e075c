// The Plugins view's cards, one per plugin, in the order they are shown. A plugin adds its entry here;
// `changelog` names its releases in notify/changelogs, which the card lists until they are seen.
import type { ComponentType } from "react";
import { LEARN_CARD, LearnCard } from "./LearnCard";
import { MUSIC_CARD, MusicCard } from "./MusicCard";
import { NARRATOR_CARD, NarratorCard } from "./NarratorCard";
import { PANEL_DRIFT } from "../../releases/tracker";
import { PanelDriftCard, PanelDriftTagline } from "./PanelDriftCard";
import { TrackingCard, TrackingTagline } from "./TrackingCard";
import { currentVersion, type PluginId } from "../../notify/changelogs";
import { togetherAvailable } from "../../site/siteStatus";
import type { PluginCardProps } from "./cardProps";
import { SuwayomiCard } from "./suwayomi/SuwayomiCard";
import { TOGETHER_CARD, TogetherCard } from "./TogetherCard";

export type { PluginCardProps } from "./cardProps";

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
  /** Whether this build can run the plugin, given whether it has the product site; always when absent. */
  offered?: (site: boolean) => boolean;
}

export const PLUGIN_CARDS: PluginCardDef[] = [
  { id: "suwayomi", name: "Suwayomi", tagline: "Source server", component: SuwayomiCard },
  {
    id: "music",
    name: MUSIC_CARD.name,
    tagline: MUSIC_CARD.tagline,
    version: currentVersion("music"),
    changelog: "music",
    component: MusicCard,
  },
  {
    id: "narrator",
    name: NARRATOR_CARD.name,
    tagline: NARRATOR_CARD.tagline,
    version: currentVersion("narrator"),
    changelog: "narrator",
    component: NarratorCard,
  },
  {
    id: "learn",
    name: LEARN_CARD.name,
    tagline: LEARN_CARD.tagline,
    version: currentVersion("learn"),
    changelog: "learn",
    component: LearnCard,
  },
  {
    id: "readtogether",
    name: TOGETHER_CARD.name,
    tagline: TOGETHER_CARD.tagline,
    version: currentVersion("readtogether"),
    changelog: "readtogether",
    component: TogetherCard,
    offered: togetherAvailable,
  },
  {
    id: "paneldrift",
    name: PANEL_DRIFT.name,
    tagline: "Release tracker",
    LiveTagline: PanelDriftTagline,
    component: PanelDriftCard,
    // It follows series against the site's catalog.
    offered: (site) => site,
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
