// A reader who lacks the room's volume and asks the host to send it over Pagelin Share: the host's prompt,
// the host's side (Share's own sending of a wanted item), and the sentences the asking reader reads.
import { titleKeyOf } from "../library/titleKey";
import { roomShareId, sendWanted, type RoomDeps, type WantedAnswer } from "../share/room";
import type { Want } from "./records";

export type WantReply = WantedAnswer;
/** The asking reader's own request: "asked" until the host answers, "noshare" when Share is off here. */
export type WantStatus = "asked" | "noshare" | WantReply;

/** What the asking reader reads about its request. */
export function wantText(status: WantStatus | string, name: string): string {
  switch (status) {
    case "asked":
      return `Asked ${name}. It comes over Pagelin Share when you're on the same Wi-Fi.`;
    case "sending":
      return `${name} is sending it. Accept it when it arrives and you'll jump to their page.`;
    case "declined":
      return `${name} can't send it right now.`;
    case "unreachable":
      return `${name}'s Pagelin couldn't find this computer. Be on the same Wi-Fi, with Pagelin Share on.`;
    case "missing":
      return `${name} isn't reading a file they can send.`;
    default:
      return "Pagelin Share couldn't start here. Turn it on in Share.";
  }
}

/** The host's prompt for one request. */
export const wantPrompt = (w: { name: string; item: { label: string } }) =>
  `${w.name} doesn't have ${w.item.label} and asks you to send it with Pagelin Share (you need to be on the same Wi-Fi).`;

/** The host's "Send it" for a room request. A request for another series than the one the host reads is
 *  answered "missing": the prompt names only a label, so the host could not tell what would leave their
 *  library. */
export async function sendRoomWant(deps: RoomDeps, w: Want, reading: string | null): Promise<WantReply> {
  if (!w.device || (reading !== null && titleKeyOf(reading) !== titleKeyOf(w.item.series))) return "missing";
  return sendWanted({ ...deps, askConfirm: undefined }, { item: w.item, device: w.device, name: w.name });
}

/** This computer's Share device id for a request, starting Share when off; null without one. */
export async function roomDeviceId(): Promise<string | null> {
  return (await roomShareId().catch(() => "")) || null;
}
