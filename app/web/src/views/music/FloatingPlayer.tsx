// The floating player over the page: a pill or a disc the user drags, and its panel towards the larger side.
import { useCallback, useEffect, useRef, useState } from "react";
import { currentItem, nothingSetUp } from "../../music/types";
import { useMusicStore } from "../../music/useMusic";
import {
  DEFAULT_POS,
  floatJustChosen,
  floatOpened,
  readMini,
  readPos,
  useDock,
  writeMini,
  writePos,
  type FloatPos,
} from "../../music/viewPrefs";
import { Artwork } from "./Artwork";
import { arrowStep, pressIsOwn, startDrag } from "./drag";
import { clampPos, DISC, keepCorner, panelPlace, PILL, type Size } from "./floatPlace";
import { IconButton, MusicIcon } from "./icons";
import { MusicPanel } from "./MusicPanel";
import { songs } from "../../music/texts";
import { PlayButton, Progress, Transport } from "./Transport";
import "./music.css";

const windowBox = (): Size => ({ w: window.innerWidth, h: window.innerHeight });

export function FloatingPlayer() {
  const s = useMusicStore();
  const [mini, setMini] = useState(readMini);
  const [open, setOpen] = useState(() => floatJustChosen() && !readMini());
  const [box, setBox] = useState(windowBox);
  const size = mini ? DISC : PILL;
  const [pos, setPos] = useState(() => clampPos(readPos(), size, box));
  const grip = useRef<HTMLSpanElement>(null);
  const livePos = useRef(pos);
  livePos.current = pos;
  const dock = useDock((d) => {
    if (d === "float" && !readMini()) setOpen(true);
    floatOpened();
  });
  useEffect(floatOpened, []);

  useEffect(() => {
    const onResize = () => setBox(windowBox());
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  // A smaller window clamps the player again.
  useEffect(() => setPos((p) => clampPos(p, size, box)), [box, size]);

  const store = useCallback((p: FloatPos) => {
    setPos(p);
    writePos(p);
  }, []);

  if (dock !== "float") return null;

  const resize = (toMini: boolean) => {
    const to = toMini ? DISC : PILL;
    writeMini(toMini);
    setMini(toMini);
    setOpen(false);
    store(clampPos(keepCorner(pos, size, to, box), to, box));
  };

  const onPointerDown = (ev: React.PointerEvent) => {
    if (pressIsOwn(ev.target, grip.current)) return;
    const start = livePos.current;
    const onGrip = !!grip.current?.contains(ev.target as Node);
    let last = start;
    startDrag(ev, {
      threshold: 5,
      immediate: onGrip,
      onMove: (dx, dy) => {
        last = clampPos({ left: start.left + dx, bottom: start.bottom - dy }, size, box);
        setPos(last);
      },
      onEnd: () => writePos(last),
    });
  };

  const onGripKey = (ev: React.KeyboardEvent) => {
    const step = arrowStep(ev);
    if (!step) return;
    ev.preventDefault();
    store(clampPos({ left: pos.left + step[0], bottom: pos.bottom - step[1] }, size, box));
  };

  const item = currentItem(s);
  const second = item
    ? item.artist || "Unknown artist"
    : nothingSetUp(s)
      ? "Choose a folder"
      : s.scanning
        ? "Scanning…"
        : songs(s.tracks.length);
  const place = panelPlace(pos, size, box);
  const progress = s.duration > 0 ? Math.min(1, s.time / s.duration) : 0;

  return (
    <div className="pln-mp-float-layer">
      <div
        className={`pln-mp-float ${mini ? "pln-mp-disc" : "pln-mp-pill"}`}
        style={{ left: pos.left, bottom: pos.bottom, width: size.w, height: size.h }}
        onPointerDown={onPointerDown}
        data-testid="music-float"
      >
        {mini ? (
          <>
            <button
              type="button"
              className="pln-mp-disc-art"
              data-drag-through=""
              title="Make the music player bigger"
              aria-label="Make the music player bigger"
              onClick={() => resize(false)}
              style={{ ["--mp-progress" as string]: `${progress * 360}deg` }}
            >
              <Artwork src={item?.art} size={40} />
            </button>
            <PlayButton s={s} size={12} />
          </>
        ) : (
          <>
            <span
              ref={grip}
              className="pln-mp-grip"
              role="button"
              tabIndex={0}
              aria-label="Move the music player"
              title="Drag to move · double-click to put it back"
              onKeyDown={onGripKey}
              onDoubleClick={() => store(clampPos(DEFAULT_POS, size, box))}
            >
              <MusicIcon name="grip" />
            </span>
            <button
              type="button"
              className="pln-mp-pill-info"
              aria-expanded={open}
              aria-haspopup="dialog"
              onClick={() => setOpen((o) => !o)}
            >
              <Artwork src={item?.art} size={30} />
              <span className="pln-mp-tb-text">
                <span className="pln-mp-row-title">{item?.title ?? "Music"}</span>
                <span className="pln-mp-row-line">{second}</span>
              </span>
            </button>
            <Transport s={s} />
            <IconButton label="Make the music player smaller" icon="shrink" onClick={() => resize(true)} />
            <Progress s={s} />
          </>
        )}
      </div>
      {open && !mini && (
        <MusicPanel
          s={s}
          dock="float"
          onClose={() => setOpen(false)}
          className="pln-mp-panel-float"
          style={{ ...place.style, position: "fixed" }}
        />
      )}
    </div>
  );
}
