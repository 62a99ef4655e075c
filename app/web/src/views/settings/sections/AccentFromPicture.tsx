// The theme builder's "Or take it from a cover or picture:" row.
import { useRef, useState } from "react";
import { useLibraryRoot } from "../../../frameState/context";
import { paletteOf } from "../../../theme/palette";
import { sampleImage } from "../../../theme/pictureCanvas";

export function AccentFromPicture({ pick }: { pick: (accent: string) => void }) {
  const { library } = useLibraryRoot();
  const [found, setFound] = useState<string[] | null>(null);
  const [failed, setFailed] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const covers = library.source.filter((s) => s.coverImage).slice(0, 6);

  const take = async (source: Blob | string) => {
    const palette = paletteOf(await sampleImage(source), 5);
    setFailed(palette.length === 0);
    setFound(palette.length ? palette : null);
    if (palette[0]) pick(palette[0]);
  };

  return (
    <div className="pln-accent-from">
      <span className="pln-hint">Or take it from a cover or picture:</span>
      <div className="pln-row">
        {covers.map((s) => (
          <button
            key={s.id}
            type="button"
            className="pln-accent-cover"
            title={s.title}
            onClick={() => void take(s.coverImage!)}
          >
            <img src={s.coverImage} alt={s.title} />
          </button>
        ))}
        <button type="button" className="pln-btn pln-btn-sm" onClick={() => input.current?.click()}>
          Picture…
        </button>
        <input
          ref={input}
          type="file"
          accept="image/*"
          hidden
          aria-label="Picture for the accent"
          onChange={(e) => {
            const f = e.target.files?.[0];
            if (f) void take(f);
            e.target.value = "";
          }}
        />
      </div>
      {found && (
        <div className="pln-row">
          <span className="pln-hint">Found:</span>
          {found.map((c) => (
            <button
              key={c}
              type="button"
              className="pln-swatch"
              aria-label={c}
              title={c}
              style={{ background: c }}
              onClick={() => pick(c)}
            />
          ))}
        </div>
      )}
      {failed && <p className="pln-hint">Couldn't find a clear colour in that image</p>}
    </div>
  );
}
