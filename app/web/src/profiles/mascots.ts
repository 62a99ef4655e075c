// The 16 built-in mascot pictures and how a profile's picture is chosen: the service's mascot URLs map to our
// own files, and a profile without a picture gets the mascot its username hashes to.

export interface Mascot {
  id: string;
  name: string;
}

export const MASCOTS: readonly Mascot[] = [
  { id: "cat", name: "Cat" },
  { id: "fox", name: "Fox" },
  { id: "panda", name: "Panda" },
  { id: "bunny", name: "Bunny" },
  { id: "frog", name: "Frog" },
  { id: "penguin", name: "Penguin" },
  { id: "bear", name: "Bear" },
  { id: "chick", name: "Chick" },
  { id: "axolotl", name: "Axolotl" },
  { id: "strawberry", name: "Strawberry" },
  { id: "peach", name: "Peach" },
  { id: "avocado", name: "Avocado" },
  { id: "watermelon", name: "Watermelon" },
  { id: "lemon", name: "Lemon" },
  { id: "onigiri", name: "Onigiri" },
  { id: "mushroom", name: "Mushroom" },
];

const byId = new Map(MASCOTS.map((m) => [m.id, m]));
export const mascotById = (id: string): Mascot | undefined => byId.get(id);

/** Our file for a mascot, relative to the page (the front end is served from its own folder). */
export const mascotPicture = (id: string): string => `mascots/${id}.svg`;

/** The mascot a username picks: h = h × 31 + code point as an unsigned 32-bit number, then h mod 16. */
export function mascotForName(username: string): Mascot {
  let h = 0;
  for (const ch of username) h = (Math.imul(h, 31) + ch.codePointAt(0)!) >>> 0;
  return MASCOTS[h % MASCOTS.length];
}

/** The mascot a service URL names: a path ending in api/profile/mascot/<id>.svg, with any query or fragment. */
export function mascotOfUrl(url: string | null | undefined): Mascot | null {
  if (!url) return null;
  const path = url.split(/[?#]/, 1)[0];
  const parts = path.split("/");
  const n = parts.length;
  if (n < 4 || parts[n - 4] !== "api" || parts[n - 3] !== "profile" || parts[n - 2] !== "mascot") return null;
  const file = parts[n - 1];
  if (!file.endsWith(".svg")) return null;
  return byId.get(file.slice(0, -4)) ?? null;
}

/** What a profile's picture fields hold. */
export interface PictureFields {
  username?: string;
  image_url?: string | null;
  still_url?: string | null;
}

const isGif = (url: string) => /\.gif(?:$|[?#])/i.test(url) || url.startsWith("data:image/gif");

/** The picture to show: a mascot URL as our file, the still of an animated picture under reduce motion, and
 *  the username's mascot when there is no picture at all. */
export function profilePicture(p: PictureFields, reduceMotion = false): string {
  const url = p.image_url || "";
  if (!url) return mascotPicture(mascotForName(p.username ?? "").id);
  const mascot = mascotOfUrl(url);
  if (mascot) return mascotPicture(mascot.id);
  if (reduceMotion && (p.still_url || isGif(url)))
    return p.still_url || mascotPicture(mascotForName(p.username ?? "").id);
  return url;
}

/** The banner to show, or null: a GIF banner is not shown under reduce motion. */
export function profileBanner(url: string | null | undefined, reduceMotion = false): string | null {
  if (!url) return null;
  return reduceMotion && isGif(url) ? null : url;
}
