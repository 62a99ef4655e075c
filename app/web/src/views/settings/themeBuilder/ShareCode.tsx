// "Share": the current theme as a code to copy, and loading a pasted one.
import { useState } from "react";
import { parseThemeCode, themeCode } from "../../../theme/custom";
import type { ThemeApi } from "../../../theme/useTheme";
import { errorText } from "../../../transport/errors";

export function ShareCode({ theme, msg, flash }: { theme: ThemeApi; msg: string; flash: (m: string) => void }) {
  const [paste, setPaste] = useState("");
  const code = themeCode(theme.custom);
  return (
    <div className="pln-builder-block">
      <h3>Share</h3>
      <div className="pln-row">
        <code className="pln-code">{code}</code>
        <button
          type="button"
          className="pln-btn"
          onClick={() =>
            navigator.clipboard
              .writeText(code)
              .then(() => flash("Theme code copied"))
              .catch(() => flash("Couldn't reach the clipboard"))
          }
        >
          Copy
        </button>
      </div>
      <div className="pln-row">
        <input
          className="pln-input"
          placeholder="Paste a theme code"
          value={paste}
          onChange={(e) => setPaste(e.target.value)}
        />
        <button
          type="button"
          className="pln-btn"
          onClick={() => {
            try {
              theme.setCustom(parseThemeCode(paste));
              setPaste("");
              flash("Theme loaded");
            } catch (e) {
              flash(errorText(e));
            }
          }}
        >
          Load
        </button>
      </div>
      {msg && (
        <p className="pln-flash" role="status">
          {msg}
        </p>
      )}
    </div>
  );
}
