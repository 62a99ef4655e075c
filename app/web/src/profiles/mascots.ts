// Stand-in for the profile layer's mascots until its branch lands: ids, names and the username's mascot.
export interface Mascot {
  id: string;
  name: string;
}

export const MASCOTS: Mascot[] = [
  "Cat",
  "Fox",
  "Panda",
  "Bunny",
  "Frog",
  "Penguin",
  "Bear",
  "Chick",
  "Axolotl",
  "Strawberry",
  "Peach",
  "Avocado",
  "Watermelon",
  "Lemon",
  "Onigiri",
  "Mushroom",
].map((name) => ({ id: name.toLowerCase(), name }));

export function mascotForName(name: string): Mascot {
  let h = 0;
  for (const ch of name) h = (Math.imul(h, 31) + ch.codePointAt(0)!) >>> 0;
  return MASCOTS[h % 16];
}

/** The mascot a service picture URL names, if any. */
export function mascotOfUrl(url: string): Mascot | null {
  const m = /\/api\/profile\/mascot\/([^/?#]+)\.svg(?:[?#]|$)/.exec(url);
  return (m && MASCOTS.find((x) => x.id === m[1])) || null;
}

export function mascotSrc(m: Mascot): string {
  const hue = (MASCOTS.indexOf(m) * 360) / 16;
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64"><rect width="64" height="64" fill="hsl(${hue},60%,62%)"/><text x="32" y="42" font-size="28" text-anchor="middle" fill="#fff">${m.name[0]}</text></svg>`;
  return `data:image/svg+xml,${encodeURIComponent(svg)}`;
}

/** The picture to draw: a mascot URL becomes its built-in picture; none gives the username's mascot. */
export function pictureSrc(url: unknown, username: string): string {
  if (typeof url === "string" && url) return mascotOfUrl(url) ? mascotSrc(mascotOfUrl(url)!) : url;
  return mascotSrc(mascotForName(username));
}
