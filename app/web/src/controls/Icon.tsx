// Small line icons drawn here rather than taken from a font: a desktop may lack the glyph (🖴, 📁) or draw
// it a few pixels high (◧), or not at all (▯). They take the text colour and the size given.
import type { ReactNode } from "react";

const SHAPES = {
  // A disk drive: its case with a light, under the slanted top of the housing.
  drive: (
    <>
      <path d="M5 13 7.2 6.2A2 2 0 0 1 9.1 5h5.8a2 2 0 0 1 1.9 1.2L19 13" />
      <rect x="3" y="13" width="18" height="7" rx="2" />
      <path d="M16.5 16.5h.01" />
    </>
  ),
  // A game controller: its body with a cross on the left and two buttons on the right.
  gamepad: (
    <>
      <path d="M7 7h10a5 5 0 0 1 4.6 6.9l-1 2.4a2.6 2.6 0 0 1-4.4.6L14.5 15h-5l-1.7 1.9a2.6 2.6 0 0 1-4.4-.6l-1-2.4A5 5 0 0 1 7 7z" />
      <path d="M8 10v3M6.5 11.5h3M15.5 11h.01M17.5 12.5h.01" />
    </>
  ),
  // A tall page in panels, read from top to bottom: the long strip.
  strip: (
    <>
      <rect x="7" y="2" width="10" height="20" rx="1.5" />
      <path d="M7 9h10M7 15h10" />
    </>
  ),
  folder: <path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" />,
  // A window with a pane on its right: open a second view beside the first.
  splitRight: (
    <>
      <rect x="3" y="4" width="18" height="16" rx="2" />
      <path d="M13 4v16" />
    </>
  ),
  // The same window, both panes marked: close the split.
  splitClose: (
    <>
      <rect x="3" y="4" width="18" height="16" rx="2" />
      <path d="M12 4v16M6 10l3 2-3 2M18 10l-3 2 3 2" />
    </>
  ),
  // A speech bubble: the community forum.
  forum: <path d="M4 5h16v11H9l-5 4z" />,
  // Two overlapping bubbles: the chat server.
  chat: (
    <>
      <path d="M3 4h12v8H8l-5 3.5z" />
      <path d="M17 8h4v8.5L17.5 14H10v-2" />
    </>
  ),
  // A screen on its stand: a computer.
  monitor: (
    <>
      <rect x="3" y="4" width="18" height="12" rx="2" />
      <path d="M9 20h6M12 16v4" />
    </>
  ),
  // A phone, upright, with its speaker slot.
  phone: (
    <>
      <rect x="7" y="2.5" width="10" height="19" rx="2" />
      <path d="M11 5.5h2" />
    </>
  ),
  // A loudspeaker with two waves: listen to a text.
  speaker: (
    <>
      <path d="M4 9.5h3.5L12 6v12l-4.5-3.5H4z" />
      <path d="M15.5 9.5a3.5 3.5 0 0 1 0 5M18 7a7 7 0 0 1 0 10" />
    </>
  ),
  // A heart: supporting the project.
  heart: <path d="M12 20s-7-4.4-7-10a4 4 0 0 1 7-2.6A4 4 0 0 1 19 10c0 5.6-7 10-7 10z" />,
  // An open book: a cover not to be had.
  book: (
    <>
      <path d="M12 6.5C10.2 5 7.6 4.5 4 4.5v13c3.6 0 6.2.5 8 2 1.8-1.5 4.4-2 8-2v-13c-3.6 0-6.2.5-8 2z" />
      <path d="M12 6.5v13" />
    </>
  ),
  // A bin with its lid: files moved to the Trash.
  trash: (
    <>
      <path d="M4 7h16M9 7V4.5h6V7M6.5 7l1 13h9l1-13" />
      <path d="M10 11v5M14 11v5" />
    </>
  ),
} satisfies Record<string, ReactNode>;

export type IconName = keyof typeof SHAPES;

export function Icon({ name, size = 18 }: { name: IconName; size?: number }) {
  return <LineIcon size={size}>{SHAPES[name]}</LineIcon>;
}

/** A 24-unit line drawing at a size, in the text's colour; feature folders draw their own shapes in it. */
export function LineIcon({ size, children }: { size: number; children: ReactNode }) {
  return (
    <svg
      className="pln-icon"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.8"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}
