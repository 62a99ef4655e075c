// One page drawn as the editor shows it: turned by its rotation, only its half for a half tile, and the
// cut-away surround of a crop darkened with the kept area outlined.
import type { Crop, PageHalf } from "../../api/pageEdit";
import { imageSrc } from "../../api/pages";

interface Props {
  src: string;
  half?: PageHalf;
  crop?: Crop;
  alt?: string;
  onRatio?: (ratio: number) => void;
  draggable?: boolean;
}

export function PageImage({ src, half, crop, alt = "", onRatio }: Props) {
  return (
    <span className="pln-pe-img">
      <img
        src={imageSrc(src)}
        alt={alt}
        draggable={false}
        loading="lazy"
        className={half ? `pln-pe-half pln-pe-half-${half}` : undefined}
        onLoad={(e) => {
          const im = e.currentTarget;
          if (im.naturalWidth > 0 && im.naturalHeight > 0) onRatio?.(im.naturalWidth / im.naturalHeight);
        }}
      />
      {crop && (
        <span
          className="pln-pe-crop"
          style={{
            left: `${crop[0] * 100}%`,
            top: `${crop[1] * 100}%`,
            right: `${crop[2] * 100}%`,
            bottom: `${crop[3] * 100}%`,
          }}
        />
      )}
    </span>
  );
}

/** The box of a page of aspect `ratio` (width over height) fitted into a 2:3 frame, in percent. */
export function fitInFrame(ratio: number): { width: string; height: string } {
  const frame = 2 / 3;
  if (ratio >= frame) return { width: "100%", height: `${(frame / ratio) * 100}%` };
  return { width: `${(ratio / frame) * 100}%`, height: "100%" };
}

export const sideways = (rotate: number) => rotate === 90 || rotate === 270;
