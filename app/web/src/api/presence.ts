// The chat presence commands.
import { isDesktop } from "../transport/desktop";
import { callOr, send } from "../transport/command";

export interface PresenceStatus {
  configured: boolean;
  connected: boolean;
}

export const setPresenceActivity = (activity: unknown) => send("discord_presence_set", { activity });

/** Outside the shell nothing can connect; a failed ask reads as configured but not connected. */
export async function presenceStatus(): Promise<PresenceStatus> {
  const s = await callOr<unknown>("discord_presence_status", undefined, null);
  if (!s || typeof s !== "object") return { configured: isDesktop, connected: false };
  const r = s as Partial<PresenceStatus>;
  return { configured: r.configured === true, connected: r.connected === true };
}
