// An item's artwork, or a music note when it has none or the picture does not load.
import { useState } from "react";
import { imageSrc } from "../../api/pages";
import { MusicIcon } from "./icons";

export function Artwork({ src, size, className = "" }: { src: string | undefined; size: number; className?: string }) {
  const [failed, setFailed] = useState("");
  const shown = src && failed !== src;
  return (
    <span className={`pln-mp-art ${className}`} style={{ width: size, height: size }}>
      {shown ? (
        <img src={imageSrc(src)} alt="" width={size} height={size} draggable={false} onError={() => setFailed(src)} />
      ) : (
        <MusicIcon name="note" size={Math.round(size * 0.5)} />
      )}
    </span>
  );
}
