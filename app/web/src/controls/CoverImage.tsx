// A cover in a box: a placeholder until the image loads, then a fade (none for a cached image); loaded
// 600 px ahead of the visible area unless eager; one switch to the fallback on failure, then only the frame.
import { memo, useEffect, useRef, useState } from "react";
import { imageSrc } from "../api/pages";

interface Props {
  src: string;
  fallback?: string;
  alt?: string;
  eager?: boolean;
  className?: string;
}

export const CoverImage = memo(function CoverImage({ src, fallback = "", alt = "", eager = false, className }: Props) {
  const box = useRef<HTMLDivElement>(null);
  const [near, setNear] = useState(eager);
  const [useFallback, setUseFallback] = useState(false);
  const [failed, setFailed] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [instant, setInstant] = useState(false);

  useEffect(() => {
    setUseFallback(false);
    setFailed(false);
    setLoaded(false);
    setInstant(false);
  }, [src, fallback]);

  useEffect(() => {
    if (near || !box.current) return;
    if (typeof IntersectionObserver === "undefined") {
      setNear(true);
      return;
    }
    const io = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && setNear(true), {
      rootMargin: "600px",
    });
    io.observe(box.current);
    return () => io.disconnect();
  }, [near]);

  const current = useFallback ? fallback : src;
  // The image counts as cached when it arrives before the frame after the one that first drew its box:
  // covers read from the browser's cache land a few milliseconds after mounting, and fading every card of a
  // fast scroll would animate dozens of layers at once.
  const painted = useRef(false);
  useEffect(() => {
    painted.current = false;
    if (!near || typeof requestAnimationFrame === "undefined") return;
    let id = requestAnimationFrame(() => {
      id = requestAnimationFrame(() => (painted.current = true));
    });
    return () => cancelAnimationFrame(id);
  }, [near, current]);
  const onError = () => {
    if (!useFallback && fallback && fallback !== src) setUseFallback(true);
    else setFailed(true);
  };
  const imgRef = (img: HTMLImageElement | null) => {
    // Already in the browser's cache at first paint: no fade.
    if (img && img.complete && img.naturalWidth > 0 && !loaded) {
      setInstant(true);
      setLoaded(true);
    }
  };

  return (
    <div ref={box} className={`pln-cover${className ? " " + className : ""}`}>
      {!loaded && !failed && current && <div className="pln-cover-ph" aria-hidden="true" />}
      {near && current && !failed && (
        <img
          key={current}
          ref={imgRef}
          src={imageSrc(current)}
          alt={alt}
          decoding="async"
          draggable={false}
          className={`pln-cover-img${loaded ? " pln-loaded" : ""}${instant ? " pln-instant" : ""}`}
          onLoad={() => {
            if (!painted.current) setInstant(true);
            setLoaded(true);
          }}
          onError={onError}
        />
      )}
    </div>
  );
});
