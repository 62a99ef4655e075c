// A catalogue cover: loaded once it comes within 400 px of the view, and not while the view is being
// scrolled (200 ms after the last scroll); the catalogue's cover, else the series' first volume cover, else
// "No cover"; "Cover unavailable" when every address fails.
import { memo, useEffect, useRef, useState } from "react";
import { imageSrc } from "../../api/pages";
import { firstCover } from "../../catalog/covers";
import type { Item } from "../../discover/items";

export const SCROLL_QUIET_MS = 200;
let lastScroll = 0;
/** The view tells when it scrolled. */
export const noteScroll = () => {
  lastScroll = performance.now();
};

export const DiscoverCover = memo(function DiscoverCover({ item, eager = false }: { item: Item; eager?: boolean }) {
  const box = useRef<HTMLDivElement>(null);
  const [near, setNear] = useState(eager);
  const [src, setSrc] = useState<string | null>(item.cover || null);
  const [state, setState] = useState<"wait" | "none" | "failed" | "ok">(item.cover ? "wait" : "none");
  const triedFirst = useRef(false);

  useEffect(() => {
    if (near || !box.current) return;
    if (typeof IntersectionObserver === "undefined") return setNear(true);
    let timer: ReturnType<typeof setTimeout> | undefined;
    const arrive = () => {
      const quiet = performance.now() - lastScroll;
      if (quiet >= SCROLL_QUIET_MS) setNear(true);
      else timer = setTimeout(arrive, SCROLL_QUIET_MS - quiet);
    };
    const io = new IntersectionObserver((e) => e.some((x) => x.isIntersecting) && arrive(), { rootMargin: "400px" });
    io.observe(box.current);
    return () => {
      io.disconnect();
      clearTimeout(timer);
    };
  }, [near]);

  // Without a catalogue cover (or once it failed) the first volume cover is asked for, once.
  const wantFirst = near && !triedFirst.current && (state === "none" || state === "failed");
  useEffect(() => {
    if (!wantFirst) return;
    triedFirst.current = true;
    let live = true;
    void firstCover(item.s).then((url) => {
      if (!live || !url) return;
      setSrc(url);
      setState("wait");
    });
    return () => {
      live = false;
    };
  }, [wantFirst, item.s]);

  return (
    <div ref={box} className="pln-cover pln-dc-cover" data-adult={item.adult ? "1" : undefined}>
      {near && src && state !== "failed" && state !== "none" && (
        <img
          key={src}
          src={imageSrc(src)}
          alt=""
          decoding="async"
          draggable={false}
          className={`pln-cover-img${state === "ok" ? " pln-loaded" : ""}`}
          onLoad={() => setState("ok")}
          onError={() => setState("failed")}
        />
      )}
      {(state === "none" || state === "failed") && (
        <span className="pln-dc-nocover">{state === "none" ? "No cover" : "Cover unavailable"}</span>
      )}
    </div>
  );
});
