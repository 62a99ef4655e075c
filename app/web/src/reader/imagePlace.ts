// Where a page image's picture lies: an element letterboxes its picture (object-fit: contain) where its
// object-position says, and the layers drawn over a page follow that picture through zoom and resizes.
import { useLayoutEffect, useRef, useState } from "react";

export interface Place {
  left: number;
  top: number;
  width: number;
  height: number;
}

const samePlace = (a: Place | null, b: Place) =>
  !!a && a.left === b.left && a.top === b.top && a.width === b.width && a.height === b.height;

/** Where `object-position` puts the picture along one axis: 0 at the start, 1 at the end. */
function share(token: string | undefined): number {
  if (!token) return 0.5;
  if (token === "left" || token === "top") return 0;
  if (token === "right" || token === "bottom") return 1;
  const pct = /^(-?\d+(?:\.\d+)?)%$/.exec(token);
  return pct ? Number(pct[1]) / 100 : 0.5;
}

/** The picture inside its element: an element wider or taller than its picture letterboxes it
 *  (object-fit: contain) where object-position says. */
export function pictureIn(box: Place, natural: { width: number; height: number }, position = ""): Place {
  if (!(natural.width > 0 && natural.height > 0) || !(box.width > 0 && box.height > 0))
    return { ...box, left: 0, top: 0 };
  const scale = Math.min(box.width / natural.width, box.height / natural.height);
  const width = natural.width * scale;
  const height = natural.height * scale;
  const [px, py] = position.trim().split(/\s+/);
  return { left: (box.width - width) * share(px), top: (box.height - height) * share(py), width, height };
}

/** The nearest image before the layer: its element's box in the parent and its picture inside that box. */
export function usePlaceOfPrevious() {
  const ref = useRef<HTMLDivElement>(null);
  const [box, setBox] = useState<Place | null>(null);
  const [picture, setPicture] = useState<Place | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    let img = el?.previousElementSibling;
    while (img && !(img instanceof HTMLImageElement)) img = img.previousElementSibling;
    if (!el || !(img instanceof HTMLImageElement)) return;
    const read = () => {
      const now = { left: img.offsetLeft, top: img.offsetTop, width: img.offsetWidth, height: img.offsetHeight };
      setBox((was) => (samePlace(was, now) ? was : now));
      const position = typeof getComputedStyle === "function" ? getComputedStyle(img).objectPosition : "";
      const pic = pictureIn(now, { width: img.naturalWidth, height: img.naturalHeight }, position);
      setPicture((was) => (samePlace(was, pic) ? was : pic));
    };
    read();
    img.addEventListener("load", read);
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(read) : null;
    observer?.observe(img);
    return () => {
      img.removeEventListener("load", read);
      observer?.disconnect();
    };
  }, []);
  return { ref, box, picture };
}
