// How thick the page-coloured layer under a hero's text must be, for a hero drawn by the page's own styles
// (a dimmed, blurred cover, a banner, or a plain colour when there is no cover).
import { useEffect, useState, type RefObject } from "react";
import { imageSrc } from "../api/pages";
import { normalizeHex } from "../theme/colour";
import { onThemeApplied } from "../theme/settings";
import { heroScrim, tonesOf } from "./heroArt";
import { themeTexts } from "./backdropGeometry";

/** The pictures' tones once loaded; null for a picture that failed or cannot be read back. */
function loadTones(src: string, dim: number): Promise<string[] | null> {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(tonesOf(img, 8, 12, dim));
    img.onerror = () => resolve([]);
    img.src = imageSrc(src);
  });
}

interface Art {
  cover: string;
  /** How much the cover is dimmed where it is drawn (the backdrop's brightness filter). */
  coverDim: number;
  banner?: string;
  fill: string;
}

/** The scrim's opacity, and whether the pictures are still being read (the text is kept readable meanwhile). */
export function useHeroScrim(hero: RefObject<HTMLElement | null>, art: Art): { scrim: number; pending: boolean } {
  // Undefined while the pictures load.
  const [tones, setTones] = useState<string[] | null | undefined>(undefined);
  const [theme, setTheme] = useState(0);
  const { cover, coverDim, banner, fill } = art;
  useEffect(() => onThemeApplied(() => setTheme((t) => t + 1)), []);
  useEffect(() => {
    let live = true;
    const plain = normalizeHex(fill);
    if (!cover && !banner) {
      setTones(plain ? [plain] : null);
      return;
    }
    setTones(undefined);
    void Promise.all([cover ? loadTones(cover, coverDim) : [], banner ? loadTones(banner, 1) : []]).then(
      ([a, b]) => live && setTones(a && b ? [...a, ...b] : null),
    );
    return () => {
      live = false;
    };
  }, [cover, coverDim, banner, fill]);
  const [scrim, setScrim] = useState(1);
  useEffect(() => {
    const el = hero.current;
    if (!el) return;
    const style = getComputedStyle(el);
    setScrim(heroScrim(themeTexts(style), normalizeHex(style.getPropertyValue("--bg")) ?? "#000000", tones ?? null));
  }, [hero, tones, theme]);
  return { scrim, pending: tones === undefined };
}
