// "My themes": the saved themes as chips, and saving or updating the current one.
import { useState } from "react";
import { newSavedId } from "../../../theme/settings";
import type { ThemeApi } from "../../../theme/useTheme";
import { sameCustom } from "../../../theme/custom";

export function SavedThemes({ theme, flash }: { theme: ThemeApi; flash: (m: string) => void }) {
  const p = theme.custom;
  const [name, setName] = useState("");
  const [lastSavedId, setLastSavedId] = useState<string | null>(null);
  const matching = theme.saved.find((s) => sameCustom(s, p));
  const lastSaved = theme.saved.find((s) => s.id === lastSavedId);

  const save = () => {
    const n = name.trim() || `My theme ${theme.saved.length + 1}`;
    const entry = { ...p, id: newSavedId(), name: n };
    theme.setSaved([...theme.saved, entry]);
    setLastSavedId(entry.id);
    setName("");
    flash(`Saved “${entry.name.slice(0, 40)}”`);
  };

  return (
    <div className="pln-builder-block">
      <h3>My themes</h3>
      {theme.saved.length === 0 ? (
        <p className="pln-hint">Save themes you like to switch between them, or use them with Auto.</p>
      ) : (
        <div className="pln-chips">
          {theme.saved.map((s) => (
            <span key={s.id} className={`pln-chip${matching?.id === s.id ? " pln-active" : ""}`}>
              <button
                type="button"
                className="pln-chip-main"
                onClick={() => {
                  theme.setCustom(s);
                  setLastSavedId(s.id);
                }}
              >
                <span className="pln-swatch" style={{ background: s.accent }} />
                {s.name}
              </button>
              <button
                type="button"
                className="pln-chip-x"
                title="Delete"
                onClick={() => theme.setSaved(theme.saved.filter((x) => x.id !== s.id))}
              >
                ×
              </button>
            </span>
          ))}
        </div>
      )}
      {matching ? (
        <p className="pln-hint">This is “{matching.name}”.</p>
      ) : (
        <div className="pln-row">
          <input
            className="pln-input"
            placeholder="Name this theme"
            maxLength={40}
            value={name}
            onChange={(e) => setName(e.target.value)}
          />
          <button type="button" className="pln-btn" onClick={save}>
            Save
          </button>
          {lastSaved && (
            <button
              type="button"
              className="pln-btn"
              onClick={() => {
                theme.setSaved(theme.saved.map((s) => (s.id === lastSaved.id ? { ...p, id: s.id, name: s.name } : s)));
                flash(`Updated “${lastSaved.name}”`);
              }}
            >
              Update “{lastSaved.name}”
            </button>
          )}
        </div>
      )}
    </div>
  );
}
