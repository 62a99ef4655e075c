// Where the Social page's lists come from. The profile service's public lists go out without a token where
// the service asks for none; the rooms list lives on the room service's host.
import { getPublic, serviceFetch, serviceUrl } from "../account/client";
import { readText } from "../store/storage";
import { SITE_HOST } from "../transport/site";
import { onlineOf, popularOf, roomsOf, type OnlineAnswer, type PopularAnswer, type PublicRoom } from "./records";

async function okJson(res: Response): Promise<unknown> {
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  return res.json();
}

export const fetchOnline = async (): Promise<OnlineAnswer> =>
  onlineOf(await okJson(await getPublic("/api/profile/online")));

/** `days` goes out only when it is not the service's default of 7. */
export const fetchPopular = async (days: number): Promise<PopularAnswer> =>
  popularOf(
    await okJson(
      await serviceFetch(serviceUrl(`/api/profile/popular${days === 7 ? "" : `?days=${days}`}`), {
        headers: { accept: "application/json" },
      }),
    ),
    days,
  );

const TOGETHER_URL_KEY = "pagelin.together.url";

/** The rooms list's address: the room service's WebSocket URL as http, without one trailing "/". */
export function roomsUrl(): string | null {
  const ws = readText(TOGETHER_URL_KEY)?.trim() || (SITE_HOST ? `wss://${SITE_HOST}/together` : "");
  if (!/^wss?:\/\//i.test(ws)) return null;
  return `${ws.replace(/^ws/i, "http").replace(/\/$/, "")}/rooms`;
}

export async function fetchRooms(): Promise<PublicRoom[]> {
  const url = roomsUrl();
  if (!url) return [];
  return roomsOf(await okJson(await serviceFetch(url, { headers: { accept: "application/json" } })));
}
