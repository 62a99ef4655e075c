// "Start from": the presets, and a shuffle on the current base.
import { PRESETS, randomTheme, type CustomTheme } from "../../../theme/custom";
import type { ThemeApi } from "../../../theme/useTheme";

export function StartFrom({ theme, set }: { theme: ThemeApi; set: (patch: Partial<CustomTheme>) => void }) {
  const p = theme.custom;
  return (
    <div className="pln-builder-block">
      <h3>Start from</h3>
      <div className="pln-chips">
        {PRESETS.map((pr) => {
          const t = pr.theme;
          const on =
            t.base === p.base &&
            t.accent === p.accent &&
            t.tint === p.tint &&
            t.warmth === p.warmth &&
            t.depth === p.depth;
          return (
            <button
              key={pr.name}
              type="button"
              className={`pln-chip pln-chip-main${on ? " pln-active" : ""}`}
              aria-pressed={on}
              onClick={() => set({ ...t })}
            >
              <span className="pln-swatch" style={{ background: t.accent }} />
              {pr.name}
            </button>
          );
        })}
        <button
          type="button"
          className="pln-chip pln-chip-main"
          title="A random accent, tint, warmth and depth on the current base"
          onClick={() => theme.setCustom({ ...randomTheme(p.base), success: p.success, danger: p.danger })}
        >
          ⟳ Shuffle
        </button>
      </div>
    </div>
  );
}
