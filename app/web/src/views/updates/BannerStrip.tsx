// The strip above the main view: one entry at a time, rotating while not hovered or focused.
import { useEffect, useState } from "react";
import "./updates.css";
import { dismissEntries, ROTATE_MS, type BannerEntry } from "../../updates/bannerEntries";

/** `onDismiss` runs after every entry shown was dismissed. */
export function BannerStrip({ entries, onDismiss }: { entries: BannerEntry[]; onDismiss: () => void }) {
  const [index, setIndex] = useState(0);
  const [held, setHeld] = useState({ hover: false, focus: false });
  const count = entries.length;
  const current = count > 0 ? entries[index % count] : null;

  useEffect(() => {
    if (count < 2 || held.hover || held.focus) return;
    const t = setInterval(() => setIndex((i) => (i + 1) % count), ROTATE_MS);
    return () => clearInterval(t);
  }, [count, held]);

  if (!current) return null;
  return (
    <div
      className="pln-banner"
      role="region"
      aria-label="Announcements"
      style={current.tint ? { background: current.tint } : undefined}
      onMouseEnter={() => setHeld((h) => ({ ...h, hover: true }))}
      onMouseLeave={() => setHeld((h) => ({ ...h, hover: false }))}
      onFocus={() => setHeld((h) => ({ ...h, focus: true }))}
      onBlur={() => setHeld((h) => ({ ...h, focus: false }))}
    >
      <span className="pln-banner-text">
        <strong>{current.lead}</strong>
        {current.rest && <span className="pln-banner-rest">{current.rest}</span>}
      </span>
      {current.action && (
        <button type="button" className="pln-btn pln-btn-accent" onClick={current.action.run}>
          {current.action.label}
        </button>
      )}
      {count > 1 && (
        <span className="pln-banner-dots">
          {entries.map((e, i) => (
            <button
              key={e.id}
              type="button"
              className="pln-banner-dot"
              aria-label={e.lead}
              aria-current={i === index % count ? "true" : undefined}
              onClick={() => setIndex(i)}
            />
          ))}
        </span>
      )}
      <button
        type="button"
        className="pln-banner-dismiss"
        aria-label="Dismiss"
        title="Dismiss"
        onClick={() => {
          dismissEntries(entries);
          onDismiss();
        }}
      >
        ×
      </button>
    </div>
  );
}
