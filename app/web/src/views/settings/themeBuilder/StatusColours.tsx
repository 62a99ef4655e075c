// The success and danger colours (or automatic), and resetting the sliders.
import { INITIAL_CUSTOM, type CustomTheme } from "../../../theme/custom";

export function StatusColours({
  p,
  tokens,
  set,
}: {
  p: CustomTheme;
  tokens: Record<string, string>;
  set: (patch: Partial<CustomTheme>) => void;
}) {
  return (
    <div className="pln-builder-block">
      <h3>Status colours</h3>
      <div className="pln-row">
        {(["success", "danger"] as const).map((k) => (
          <span key={k} className="pln-row">
            <span>{k === "success" ? "Success" : "Danger"}</span>
            <input
              type="color"
              aria-label={k === "success" ? "Success" : "Danger"}
              value={p[k] ?? tokens[k === "success" ? "--green" : "--danger"]}
              onChange={(e) => set({ [k]: e.target.value })}
            />
            <button
              type="button"
              className="pln-btn pln-btn-ghost"
              aria-pressed={p[k] === null}
              onClick={() => set({ [k]: null })}
            >
              Auto
            </button>
          </span>
        ))}
      </div>
      <p className="pln-hint">
        Used for finished badges and delete buttons. Adjusted for contrast like everything else.
      </p>
      <button
        type="button"
        className="pln-btn"
        onClick={() =>
          set({
            tint: INITIAL_CUSTOM.tint,
            warmth: INITIAL_CUSTOM.warmth,
            depth: INITIAL_CUSTOM.depth,
            success: null,
            danger: null,
          })
        }
      >
        Reset sliders
      </button>
    </div>
  );
}
