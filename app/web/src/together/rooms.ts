// The room service's list of public rooms, and one room looked up by its code.
import { serviceFetch } from "../account/client";
import { str } from "../store/narrow";
import { isRecord } from "../store/storage";
import { roomsBase } from "./address";
import { RoomLookupError } from "./errors";

/** A room as the list shows it; `members` is a count. */
export interface RoomListing {
  code: string;
  series: string;
  label: string;
  lobby: boolean;
  host: { name: string; avatar: string };
  members: number;
}

const count = (v: unknown) => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? Math.floor(v) : 0);

/** A listing from the service's answer; null when it has no code. */
export function roomListingOf(v: unknown): RoomListing | null {
  if (!isRecord(v) || !str(v.code)) return null;
  const host = isRecord(v.host) ? v.host : {};
  return {
    code: str(v.code),
    series: str(v.series),
    label: str(v.label),
    lobby: v.lobby === true,
    host: { name: str(host.name), avatar: str(host.avatar) },
    members: count(v.members),
  };
}

const listingsOf = (v: unknown): RoomListing[] =>
  Array.isArray(v) ? v.map(roomListingOf).filter((r): r is RoomListing => r !== null) : [];

/** The public rooms; a failed answer fails with "HTTP <status>". */
export async function listRooms(base = roomsBase()): Promise<RoomListing[]> {
  const res = await serviceFetch(base, { method: "GET", headers: { accept: "application/json" } });
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  const body: unknown = await res.json().catch(() => null);
  return listingsOf(isRecord(body) ? body.rooms : null);
}

/** One room by its code; fails with a `RoomLookupError` of "network", "notfound" or "slow". */
export async function lookupRoom(code: string, base = roomsBase()): Promise<RoomListing> {
  const url = `${base}?code=${encodeURIComponent(code.trim().toUpperCase())}`;
  let res: Response;
  try {
    res = await serviceFetch(url, { method: "GET", headers: { accept: "application/json" } });
  } catch {
    throw new RoomLookupError("network");
  }
  if (res.status === 404) throw new RoomLookupError("notfound");
  if (res.status === 429) throw new RoomLookupError("slow");
  if (!res.ok) throw new RoomLookupError("network");
  const body: unknown = await res.json().catch(() => null);
  const room = roomListingOf(isRecord(body) ? body.room : null);
  if (!room) throw new RoomLookupError("network");
  return room;
}
