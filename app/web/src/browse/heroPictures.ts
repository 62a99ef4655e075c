// The pictures behind a hero, loaded once per art so that showing another slide is a redraw, not a load.
import { imageSrc } from "../api/pages";
import { smallBlur, type ArtParts } from "./heroArt";

/** One picture behind the hero. */
export interface HeroArt {
  id: string;
  cover?: string;
  banner?: string;
  bg?: string;
}

/** The pictures of one art as they load; `version` moves when one of them arrives or fails. */
export interface Pictures {
  parts: ArtParts;
  version: number;
  loading: number;
}

export const pictureKey = (a: HeroArt) => `${a.id}\n${a.cover ?? ""}\n${a.banner ?? ""}`;

/** Loads the pictures of every art once; `onArrive` hears of each that arrives (or fails) afterwards. */
export function loadPictures(
  arts: HeroArt[],
  into: Map<string, Pictures>,
  onArrive: (key: string) => void,
): () => void {
  const images: HTMLImageElement[] = [];
  const wanted = new Set(arts.map(pictureKey));
  for (const k of [...into.keys()]) if (!wanted.has(k)) into.delete(k);
  for (const a of arts) {
    const key = pictureKey(a);
    if (into.has(key)) continue;
    const entry: Pictures = { parts: a.cover ? {} : { fill: a.bg }, version: 0, loading: 0 };
    into.set(key, entry);
    const load = (src: string, done: (img: HTMLImageElement) => void) => {
      const img = new Image();
      entry.loading++;
      // A picture that fails is left out of the art.
      img.onload = img.onerror = (e) => {
        if (typeof e !== "string" && e.type === "load") done(img);
        entry.loading--;
        entry.version++;
        onArrive(key);
      };
      img.src = imageSrc(src);
      images.push(img);
    };
    if (a.cover)
      load(a.cover, (img) => {
        entry.parts.blur = smallBlur(img);
        if (!a.banner) entry.parts.cover = img;
      });
    if (a.banner) load(a.banner, (img) => (entry.parts.banner = img));
  }
  return () => {
    for (const img of images) img.onload = img.onerror = null;
    // Loads cut short start again next time.
    for (const [k, e] of [...into]) if (e.loading > 0) into.delete(k);
  };
}
