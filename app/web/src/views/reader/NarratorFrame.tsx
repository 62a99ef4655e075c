// The frame around the bubble being read, over the page image it belongs to.
import { frameRect, type NarratedBubble } from "../../narrator/rules";
import { usePlaceOfPrevious } from "../../reader/imagePlace";

export function NarratorFrame({ bubble }: { bubble: NarratedBubble }) {
  const { ref, box, picture } = usePlaceOfPrevious();
  const r = picture ? frameRect(bubble, picture.width, picture.height) : null;
  return (
    <div
      ref={ref}
      className="pln-narrator-layer"
      style={box ? { left: box.left, top: box.top, width: box.width, height: box.height } : { display: "none" }}
      aria-hidden="true"
    >
      {r && picture && (
        <div
          className="reader-narrator-box"
          style={{
            left: picture.left + r.left,
            top: picture.top + r.top,
            width: r.width,
            height: r.height,
            borderRadius: r.radius,
          }}
        />
      )}
    </div>
  );
}
