// The bottom bar's seek track: at most one seek per 90 ms while dragging, chapter ticks across a volume.
import { useRef, useState, type PointerEvent as ReactPointerEvent } from "react";

export const SEEK_EVERY_MS = 90;

export interface ScrubberProps {
  label: string;
  value: number;
  total: number;
  /** The filled share while not dragging, 0..1. */
  fraction: number;
  ticks: { at: number; label: string }[];
  onSeek: (fraction: number) => void;
}

export function Scrubber({ label, value, total, fraction, ticks, onSeek }: ScrubberProps) {
  const track = useRef<HTMLDivElement>(null);
  const [drag, setDrag] = useState<number | null>(null);
  const lastSeek = useRef(-Infinity);
  const [hoverTick, setHoverTick] = useState<number | null>(null);

  const at = (e: ReactPointerEvent) => {
    const r = track.current!.getBoundingClientRect();
    return r.width > 0 ? Math.min(1, Math.max(0, (e.clientX - r.left) / r.width)) : 0;
  };
  const seek = (f: number) => {
    lastSeek.current = performance.now();
    onSeek(f);
  };

  return (
    <div
      ref={track}
      className={`pln-scrubber${drag !== null ? " pln-dragging" : ""}`}
      role="slider"
      tabIndex={0}
      aria-label={label}
      aria-valuemin={1}
      aria-valuemax={Math.max(1, total)}
      aria-valuenow={value}
      onPointerDown={(e) => {
        if (!track.current) return;
        track.current.setPointerCapture?.(e.pointerId);
        const f = at(e);
        setDrag(f);
        seek(f);
      }}
      onPointerMove={(e) => {
        if (drag === null) return;
        const f = at(e);
        setDrag(f);
        if (performance.now() - lastSeek.current >= SEEK_EVERY_MS) seek(f);
      }}
      onPointerUp={(e) => {
        if (drag === null) return;
        seek(at(e));
        setDrag(null);
      }}
      onPointerCancel={() => setDrag(null)}
    >
      <div className="pln-scrubber-fill" style={{ width: `${(drag ?? fraction) * 100}%` }} />
      {ticks.map((t, i) => (
        <span
          key={i}
          className={`pln-scrubber-tick${hoverTick === i ? " pln-active" : ""}`}
          style={{ left: `${t.at * 100}%` }}
          onPointerEnter={() => setHoverTick(i)}
          onPointerLeave={() => setHoverTick((h) => (h === i ? null : h))}
        >
          {hoverTick === i && <span className="pln-scrubber-tip">{t.label}</span>}
        </span>
      ))}
    </div>
  );
}
