// The series hero's "More actions" menu.
import { openFolder } from "../../api/shell";
import type { MenuItem } from "../../controls/ActionMenu";
import { openInDiscover } from "../../discover/discoverState";
import type { SeriesInputs } from "../../frameState/context";
import { togetherAvailable, useSiteConfigured } from "../../site/siteStatus";
import { NewPill } from "../shared/NewPill";
import { adapters, isActive, useTrackingRev } from "../../tracking/store";

/** The path shown to the user: without the home folder's prefix. */
export function withoutHome(path: string): string {
  return path
    .replace(/^\/Users\/[^/]+\//, "")
    .replace(/^\/home\/[^/]+\//, "")
    .replace(/^[A-Za-z]:\\Users\\[^\\]+\\/, "");
}

/** The tracking row's line: the sites the series syncs with, or the offer to set one up. */
export function trackingSub(names: string[]): string {
  if (names.length === 0) return "Sync with a tracking site";
  return `Your ${names.join(", ")} ${names.length === 1 ? "entry" : "entries"}`;
}

interface More {
  inputs: SeriesInputs;
  unit: boolean;
  catalogId: string;
  openView: (id: string) => void;
  openTracking: () => void;
}

export function useMoreActions({ inputs: p, unit, catalogId, openView, openTracking }: More): MenuItem[] {
  useTrackingRev();
  // Without a room service the reader would open with no room and no word.
  const together = togetherAvailable(useSiteConfigured()) ? p.onReadTogether : undefined;
  const { cur } = p;
  const path = cur.path ?? "";
  const read = cur.read || 0;
  const send = p.onSendToDevice;
  const trackers = adapters()
    .filter((a) => isActive(a.id))
    .map((a) => a.name);
  return [
    ...(together ? [{ label: "Read together…", sub: "Start a room on this series", onSelect: together }] : []),
    ...(send ? [{ label: "Send to a device…", badge: <NewPill id="share" />, onSelect: () => send() }] : []),
    { label: "Tracking", sub: trackingSub(trackers), onSelect: openTracking },
    ...(catalogId
      ? [
          {
            label: "View in Discover",
            sub: "Volumes, plan and sources",
            onSelect: () => openInDiscover(openView, catalogId),
          },
        ]
      : []),
    ...(unit && p.onOrganize
      ? [{ label: "Organize into volumes…", sub: "Pack the loose chapters by volume", onSelect: p.onOrganize }]
      : []),
    { label: p.rescanning ? "Re-scanning…" : "Re-scan folder", disabled: p.rescanning, onSelect: p.onRescan },
    ...(path ? [{ label: "Open folder", sub: withoutHome(path), onSelect: () => void openFolder(path) }] : []),
    ...(read < cur.chapters ? [{ label: "Mark all read", onSelect: p.onMarkRead }] : []),
    ...(read > 0 ? [{ label: "Mark unread", onSelect: p.onMarkUnread }] : []),
    { label: "Delete series…", sub: "Moves the folder to the Trash", danger: true, onSelect: p.onDelete },
  ];
}
