// The words Share shows for its records: statuses, platforms, what an offer or a pick holds, sizes.
import { counted, formatBytes } from "../controls/format";

const STATUS: Record<string, string> = {
  preparing: "Preparing…",
  waiting: "Waiting for them to accept…",
  sending: "Sending…",
  done: "Sent",
  declined: "Declined",
  cancelled: "Cancelled",
  failed: "Failed",
  pending: "Waiting for your answer",
  accepted: "Receiving…",
};
export const statusLabel = (status: string) => STATUS[status] ?? status;

/** Statuses of records still on their way; every other one is an end. */
export const ACTIVE_STATUSES: ReadonlySet<string> = new Set(["preparing", "waiting", "sending", "pending", "accepted"]);
export const isActive = (status: unknown) => typeof status === "string" && ACTIVE_STATUSES.has(status);
export const FINAL_STATUSES: ReadonlySet<string> = new Set(["done", "declined", "cancelled", "failed"]);

const PLATFORMS: Record<string, string> = {
  macos: "Mac",
  windows: "Windows",
  linux: "Linux",
  ios: "iPhone / iPad",
  android: "Android",
};
export const platformName = (platform: unknown) => (typeof platform === "string" && PLATFORMS[platform]) || "Pagelin";
export const isPhone = (platform: unknown) => platform === "ios" || platform === "android";

interface Kinded {
  kind?: unknown;
}

function countedSummary(count: number, volumes: number): string {
  const chapters = count - volumes;
  const parts = [...(volumes ? [counted(volumes, "volume")] : []), ...(chapters ? [counted(chapters, "chapter")] : [])];
  return parts.length ? parts.join(" and ") : counted(count, "item");
}

/** "2 volumes and 1 chapter"; "3 items" when none is either. */
export const itemSummary = (items: readonly Kinded[]) =>
  countedSummary(items.length, items.filter((i) => i.kind === "volume").length);

/** The number of items an offer holds: its record may list only the first of them. */
export const offerCount = (o: { items: readonly unknown[]; count?: number }) =>
  typeof o.count === "number" ? o.count : o.items.length;

/** itemSummary over all of an offer's items, listed or not. */
export const offerSummary = (o: { items: readonly Kinded[]; count?: number; volumes?: number }) =>
  typeof o.count === "number" && typeof o.volumes === "number"
    ? countedSummary(o.count, o.volumes)
    : itemSummary(o.items);

/** The first two series names, then " +N" for the others. */
export function seriesSummary(items: readonly { series?: unknown }[]): string {
  const names = [...new Set(items.map((i) => (typeof i.series === "string" ? i.series : "")))].filter(Boolean);
  const shown = names.slice(0, 2).join(", ");
  return names.length > 2 ? `${shown} +${names.length - 2}` : shown;
}

/** Empty for nothing; "1.5 GB", "12.0 MB", "640 KB". */
export const sizeText = (bytes: unknown) => formatBytes(bytes);

export const totalSize = (items: readonly { size?: unknown }[]) =>
  items.reduce((sum, i) => sum + (typeof i.size === "number" && i.size > 0 ? i.size : 0), 0);

/** "1 item", "3 items": the count the toasts name. */
export const itemCount = (n: number) => counted(n, "item");

/** "15 minutes", "1 hour", "2 hours". */
export const autoOffSpan = (minutes: number) =>
  minutes >= 60 ? `${minutes / 60} ${minutes === 60 ? "hour" : "hours"}` : `${minutes} minutes`;
