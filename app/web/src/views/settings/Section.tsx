import type { ReactNode } from "react";

/** One section of the Settings page: the element "settings-<id>", its title and hint line. */
export function Section({
  id,
  title,
  hint,
  children,
}: {
  id: string;
  title: ReactNode;
  hint?: string;
  children: ReactNode;
}) {
  return (
    <section
      id={`settings-${id}`}
      data-settings-section={id}
      className="pln-settings-section"
      aria-labelledby={`settings-${id}-title`}
    >
      <h2 id={`settings-${id}-title`}>{title}</h2>
      {hint && <p className="pln-hint">{hint}</p>}
      {children}
    </section>
  );
}

/** A label on the left and its control on the right, with an optional note under them. */
export function SettingRow({ label, children, note }: { label: string; children: ReactNode; note?: string }) {
  const row = (
    <div className="pln-setting-row">
      <span className="pln-setting-label">{label}</span>
      {children}
    </div>
  );
  if (!note) return row;
  return (
    <div>
      {row}
      <p className="pln-setting-hint">{note}</p>
    </div>
  );
}
