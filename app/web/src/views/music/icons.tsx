// The player's own small line icons, drawn like controls/Icon's.
import type { ReactNode } from "react";
import { LineIcon } from "../../controls/Icon";

const SHAPES = {
  note: <path d="M9 18V5l11-2v13M9 18a3 3 0 1 1-3-3 3 3 0 0 1 3 3zm11-2a3 3 0 1 1-3-3 3 3 0 0 1 3 3z" />,
  play: <path d="M7 4.5v15l12-7.5z" fill="currentColor" />,
  pause: (
    <>
      <rect x="6" y="4.5" width="4" height="15" rx="1" fill="currentColor" />
      <rect x="14" y="4.5" width="4" height="15" rx="1" fill="currentColor" />
    </>
  ),
  prev: <path d="M6 5v14M19 5 9 12l10 7z" />,
  next: <path d="M18 5v14M5 5l10 7-10 7z" />,
  shuffle: <path d="M3 6h4l10 12h4M3 18h4l3-3.6M14 9.6 17 6h4m-3-3 3 3-3 3m0 6 3 3-3 3" />,
  repeat: <path d="M4 11V9a3 3 0 0 1 3-3h13l-3-3m3 3-3 3M20 13v2a3 3 0 0 1-3 3H4l3 3m-3-3 3-3" />,
  volume: <path d="M4 9h4l5-4v14l-5-4H4zm12 0a4 4 0 0 1 0 6m2.5-8.5a7.5 7.5 0 0 1 0 11" />,
  mute: <path d="M4 9h4l5-4v14l-5-4H4zm12.5 0 5 6m0-6-5 6" />,
  heart: <path d="M12 20s-7-4.4-7-10a4 4 0 0 1 7-2.6A4 4 0 0 1 19 10c0 5.6-7 10-7 10z" />,
  heartOn: <path d="M12 20s-7-4.4-7-10a4 4 0 0 1 7-2.6A4 4 0 0 1 19 10c0 5.6-7 10-7 10z" fill="currentColor" />,
  playlistAdd: <path d="M4 6h11M4 11h11M4 16h7m6-3v8m-4-4h8" />,
  playNext: <path d="M4 6h10M4 11h10M4 16h6m5-3 5 3.5-5 3.5z" />,
  queueAdd: <path d="M4 6h16M4 11h16M4 16h8m6-3v7m-3.5-3.5h7" />,
  close: <path d="M6 6l12 12M18 6 6 18" />,
  grip: <path d="M9 6h.01M9 12h.01M9 18h.01M15 6h.01M15 12h.01M15 18h.01" strokeWidth="3" />,
  shrink: <path d="M5 12h14" />,
  dock: <path d="M4 5h16v4H4zm0 7h16v7H4z" />,
  float: <path d="M4 5h16v14H4zm7 7h7v5h-7z" />,
  folder: <path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" />,
  back: <path d="M15 5l-7 7 7 7" />,
  remove: <path d="M6 12h12" />,
  youtube: (
    <>
      <rect x="2.5" y="5.5" width="19" height="13" rx="4" fill="currentColor" stroke="none" />
      <path d="M10 9v6l5-3z" fill="var(--panel, #000)" stroke="none" />
    </>
  ),
} satisfies Record<string, ReactNode>;

export type MusicIconName = keyof typeof SHAPES;

export function MusicIcon({ name, size = 16 }: { name: MusicIconName; size?: number }) {
  return <LineIcon size={size}>{SHAPES[name]}</LineIcon>;
}

/** A square button that shows only its icon; its label is its name and tooltip. */
export function IconButton({
  label,
  icon,
  onClick,
  pressed,
  disabled,
  size = 16,
  className = "",
  children,
}: {
  label: string;
  icon: MusicIconName;
  onClick: () => void;
  pressed?: boolean;
  disabled?: boolean;
  size?: number;
  className?: string;
  children?: ReactNode;
}) {
  return (
    <button
      type="button"
      className={`pln-mp-icon-btn ${className}`}
      title={label}
      aria-label={label}
      aria-pressed={pressed}
      disabled={disabled}
      onClick={onClick}
    >
      <MusicIcon name={icon} size={size} />
      {children}
    </button>
  );
}

/** The line above an opened album, playlist or picker that goes back. */
export function BackLine({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <div className="pln-mp-subhead">
      <button type="button" className="pln-btn pln-btn-ghost" onClick={onClick}>
        <MusicIcon name="back" size={14} /> {label}
      </button>
    </div>
  );
}
