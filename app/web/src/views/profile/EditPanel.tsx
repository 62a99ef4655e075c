// Edit mode's settings: who sees the profile, the accent colour, and the way out. Every change saves at once.
import { Switch } from "../../controls/Switch";
import type { ProfileSettings } from "../../profiles/types";

export const COLORS: [string, string][] = [
  ["Coral", "#ec5b46"],
  ["Sakura", "#f472b6"],
  ["Crimson", "#e11d48"],
  ["Amber", "#f59e0b"],
  ["Matcha", "#84cc16"],
  ["Teal", "#14b8a6"],
  ["Ocean", "#3b82f6"],
  ["Violet", "#8b5cf6"],
  ["Lavender", "#a78bfa"],
];

/** The switches and what they read when the setting was never written. */
export function switchStates(s: ProfileSettings | undefined) {
  const pub = s?.public === true;
  return [
    { key: "public", label: "Visible to other readers", on: pub, disabled: false },
    { key: "show_follows", label: "Follow lists", on: s?.show_follows !== false, disabled: false },
    { key: "show_online", label: "Show me online", on: s?.show_online !== false, disabled: !pub },
    { key: "rankings", label: "In rankings", on: s?.rankings !== false, disabled: !pub },
  ] as const;
}

/** Choosing the colour already chosen clears it. */
export const nextColor = (current: string | null | undefined, picked: string): string | null =>
  current && current.toLowerCase() === picked.toLowerCase() ? null : picked.toLowerCase();

interface Props {
  settings: ProfileSettings | undefined;
  update: (changed: Partial<ProfileSettings>) => void;
  onDone: () => void;
}

export function EditPanel({ settings, update, onDone }: Props) {
  const color = typeof settings?.color === "string" ? settings.color : null;
  const custom = color && !COLORS.some(([, hex]) => hex === color.toLowerCase()) ? color : null;
  return (
    <section className="pln-profile-edit" aria-label="Edit profile">
      {switchStates(settings).map((s) => (
        <Switch
          key={s.key}
          label={s.label}
          checked={s.on}
          disabled={s.disabled}
          onChange={(on) => update({ [s.key]: on })}
        />
      ))}
      <div className="pln-profile-colors" role="radiogroup" aria-label="Profile colour">
        {COLORS.map(([name, hex]) => (
          <button
            key={hex}
            type="button"
            role="radio"
            aria-checked={color?.toLowerCase() === hex}
            aria-label={name}
            title={name}
            className="pln-profile-color"
            style={{ background: hex }}
            onClick={() => update({ color: nextColor(color, hex) })}
          />
        ))}
        <input
          type="color"
          aria-label="Any colour"
          title="Any colour"
          value={custom ?? "#888888"}
          onChange={(e) => update({ color: e.target.value.toLowerCase() })}
        />
        <button
          type="button"
          className="pln-btn pln-small"
          aria-pressed={color === null}
          onClick={() => update({ color: null })}
        >
          Default
        </button>
      </div>
      <p className="pln-hint">Changes save as you make them.</p>
      <div>
        <button type="button" className="pln-btn pln-btn-accent" onClick={onDone}>
          Done
        </button>
      </div>
    </section>
  );
}
