// The room's drawings and pings over the page images, and drawing them with the pointer while "Draw on the
// page" is on. Points are kept as fractions of the shown page box (both pages of a spread).
import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from "react";
import type { ReaderOverlay, ReaderOverlayProps } from "../../../reader/overlays";
import { mayDraw, normalise, Stroke, type Box, type Point, type Shape } from "../../../together/drawing";
import { roomClient } from "../../../together/roomClient";
import { colorOf, currentPageKey, roomPageState, subscribeRoomPage } from "../../../together/roomPage";
import { useRoomState } from "../../../together/useTogether";
import "./drawing.css";

/** Where the page images sit inside the reader's page area: the streamed ones while watching. */
function pageRect(area: HTMLElement): Box | null {
  const streamed = area.querySelectorAll<HTMLElement>(".pln-room-stream-img");
  const imgs = streamed.length ? streamed : area.querySelectorAll<HTMLElement>(".pln-page-img");
  if (imgs.length === 0) return null;
  const a = area.getBoundingClientRect();
  let l = Infinity;
  let t = Infinity;
  let r = -Infinity;
  let b = -Infinity;
  for (const img of imgs) {
    const q = img.getBoundingClientRect();
    l = Math.min(l, q.left);
    t = Math.min(t, q.top);
    r = Math.max(r, q.right);
    b = Math.max(b, q.bottom);
  }
  return r > l && b > t ? { left: l - a.left, top: t - a.top, width: r - l, height: b - t } : null;
}

const sameBox = (a: Box | null, b: Box | null) =>
  a === b || (!!a && !!b && a.left === b.left && a.top === b.top && a.width === b.width && a.height === b.height);

/** Follows the page box as pages load, turn, zoom and the window resizes. */
function usePageRect(host: React.RefObject<HTMLDivElement | null>, deps: unknown[]): Box | null {
  const [box, setBox] = useState<Box | null>(null);
  useLayoutEffect(() => {
    const area = host.current?.parentElement;
    if (!area) return;
    let frame = 0;
    const measure = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        const next = pageRect(area);
        setBox((prev) => (sameBox(prev, next) ? prev : next));
      });
    };
    measure();
    const ro = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    ro?.observe(area);
    for (const img of area.querySelectorAll("img")) ro?.observe(img);
    area.addEventListener("load", measure, true);
    area.addEventListener("transitionend", measure, true);
    window.addEventListener("resize", measure);
    return () => {
      cancelAnimationFrame(frame);
      ro?.disconnect();
      area.removeEventListener("load", measure, true);
      area.removeEventListener("transitionend", measure, true);
      window.removeEventListener("resize", measure);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- measured again whenever the page or stream changes
  }, deps);
  return box;
}

function ShapeView({ s }: { s: Shape }) {
  const [a, b] = s.pts;
  const common = { stroke: s.color, fill: "none", vectorEffect: "non-scaling-stroke" as const };
  switch (s.kind) {
    case "pen":
    case "marker":
      return (
        <polyline
          {...common}
          className={s.kind === "marker" ? "pln-room-marker" : "pln-room-pen"}
          points={s.pts.map((p) => `${p[0]},${p[1]}`).join(" ")}
        />
      );
    case "arrow":
      return b ? (
        <line
          {...common}
          className="pln-room-pen"
          x1={a[0]}
          y1={a[1]}
          x2={b[0]}
          y2={b[1]}
          markerEnd={`url(#pln-arrow-${s.color.slice(1)})`}
        />
      ) : null;
    case "ellipse":
      return b ? (
        <ellipse
          {...common}
          className="pln-room-pen"
          cx={(a[0] + b[0]) / 2}
          cy={(a[1] + b[1]) / 2}
          rx={Math.abs(b[0] - a[0]) / 2}
          ry={Math.abs(b[1] - a[1]) / 2}
        />
      ) : null;
    case "rect":
      return b ? (
        <rect
          {...common}
          className="pln-room-pen"
          x={Math.min(a[0], b[0])}
          y={Math.min(a[1], b[1])}
          width={Math.abs(b[0] - a[0])}
          height={Math.abs(b[1] - a[1])}
        />
      ) : null;
    default:
      return null;
  }
}

const pct = (v: number) => `${v * 100}%`;

function DrawingLayer({ ctl, position }: ReaderOverlayProps) {
  const client = roomClient();
  const s = useRoomState(client);
  const page = useSyncExternalStore(subscribeRoomPage, roomPageState);
  const ref = useRef<HTMLDivElement>(null);
  const box = usePageRect(ref, [position?.chapter, position?.page, page.viewer?.page]);
  const [drawn, setDrawn] = useState<Shape | null>(null);
  const stroke = useRef<Stroke | null>(null);
  const room = s.room;
  const you = room?.you ?? "";
  const live = s.status === "live" && !!room;
  const allowed = live && mayDraw({ you, host: room?.host ?? "", drawOn: s.drawOn, noDraw: s.noDraw });
  const key = live ? currentPageKey(ctl) : "";
  const drawing = allowed && page.drawing && !!box;

  // Ctrl/⌘+Z takes back this reader's last mark on the page.
  useEffect(() => {
    if (!allowed) return;
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.key.toLowerCase() !== "z" || e.shiftKey || e.altKey) return;
      const t = e.target as HTMLElement | null;
      if (t && (t.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(t.tagName))) return;
      const k = currentPageKey(ctl);
      if (k && client.undoMark(k)) e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [allowed, client, ctl]);

  if (!live || !box) return <div ref={ref} className="pln-room-draw-anchor" />;
  const shapes = page.hidden ? [] : (s.marks[key] ?? []);
  const pings = s.pings.filter((p) => p.key === key);
  const color = colorOf(page, you);
  const screen = (e: React.PointerEvent): Point => {
    const a = ref.current!.parentElement!.getBoundingClientRect();
    return [e.clientX - a.left, e.clientY - a.top];
  };
  const finish = () => ({ box, color, by: you, spread: ctl.pageSources().length > 1 && !page.viewer });

  const onDown = (e: React.PointerEvent) => {
    if (!drawing || e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    const at = screen(e);
    if (page.tool === "ping") {
      const [x, y] = normalise(at, box);
      client.ping(key, x, y, color);
      return;
    }
    const st = new Stroke(page.tool, at);
    if (page.tool === "stamp") {
      client.addMark(key, st.shape({ ...finish(), text: page.stamp }));
      return;
    }
    stroke.current = st;
    (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
    setDrawn(st.shape(finish()));
  };
  const onMove = (e: React.PointerEvent) => {
    const st = stroke.current;
    if (!st || !st.move(screen(e))) return;
    setDrawn({ ...st.shape(finish()), id: "drawing" });
  };
  const onUp = () => {
    const st = stroke.current;
    stroke.current = null;
    setDrawn(null);
    if (st?.keep()) client.addMark(key, st.shape(finish()));
  };

  const colors = [...new Set([...shapes.map((x) => x.color), color])];
  return (
    <>
      <div ref={ref} className="pln-room-draw-anchor" />
      <div
        className={`pln-room-draw${drawing ? " pln-room-drawing" : ""}`}
        style={{ left: box.left, top: box.top, width: box.width, height: box.height }}
        data-page-key={key}
        onPointerDown={onDown}
        onPointerMove={onMove}
        onPointerUp={onUp}
        onPointerCancel={onUp}
        onClick={(e) => drawing && e.stopPropagation()}
      >
        <svg viewBox="0 0 1 1" preserveAspectRatio="none" aria-hidden="true">
          <defs>
            {colors.map((c) => (
              <marker
                key={c}
                id={`pln-arrow-${c.slice(1)}`}
                viewBox="0 0 10 10"
                refX="8"
                refY="5"
                markerWidth="5"
                markerHeight="5"
                orient="auto-start-reverse"
              >
                <path d="M0,0 L10,5 L0,10 z" fill={c} />
              </marker>
            ))}
          </defs>
          {shapes.map((x) => (
            <ShapeView key={x.id} s={x} />
          ))}
          {drawn && <ShapeView s={drawn} />}
        </svg>
        {shapes
          .filter((x) => x.kind === "stamp")
          .map((x) => (
            <span key={x.id} className="pln-room-stamp" style={{ left: pct(x.pts[0][0]), top: pct(x.pts[0][1]) }}>
              {x.text}
            </span>
          ))}
        {pings.map((p) => (
          <span
            key={p.id}
            className="pln-room-ping"
            style={{ left: pct(p.x), top: pct(p.y), borderColor: p.color || color }}
          />
        ))}
      </div>
    </>
  );
}

export const drawingOverlay: ReaderOverlay = { id: "room-drawing", Layer: DrawingLayer };
