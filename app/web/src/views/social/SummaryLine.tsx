// The line under the title: who else is online, the rooms open, and everyone seen this week.
import type { OnlineAnswer } from "../../profiles/types";
import { counted } from "../../social/texts";

export function summaryText(online: OnlineAnswer | null, rooms: number): string {
  const now = online?.rows.length ?? 0;
  const parts = [now === 0 ? "Nobody else online" : `${counted(now, "reader", "readers")} online`];
  if (rooms > 0) parts.push(`${counted(rooms, "room", "rooms")} open`);
  if (online) parts.push(`${counted(now + online.recent.length, "reader", "readers")} this week`);
  return parts.join(" · ");
}

export function SummaryLine({ online, rooms }: { online: OnlineAnswer | null; rooms: number }) {
  return <p className="pln-social-summary">{summaryText(online, rooms)}</p>;
}
