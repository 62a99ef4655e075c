// The floating tile that shows the YouTube video while no panel shows it; closing it pauses the video.
import { useEffect, useRef, useState } from "react";
import { currentItem, isYouTube } from "../../music/types";
import { musicEngine, useMusicStore } from "../../music/useMusic";
import { usePanelAreaShown, useVideoArea } from "../../music/videoPlacement";
import { readTile, writeTile, type TilePos } from "../../music/viewPrefs";
import { arrowStep, startDrag } from "./drag";
import { IconButton, MusicIcon } from "./icons";
import "./music.css";

const WIDE = 356;
const COMPACT = 214;
const HEIGHT = 244;
const MARGIN = 8;

function clampTile(t: TilePos, w: number, h: number): TilePos {
  const fit = (v: number, room: number) => Math.max(MARGIN, Math.min(v, room - MARGIN));
  return { ...t, right: fit(t.right, window.innerWidth - w), bottom: fit(t.bottom, window.innerHeight - h) };
}

export function VideoTile() {
  const s = useMusicStore();
  const e = musicEngine();
  const panelShown = usePanelAreaShown();
  const [closed, setClosed] = useState(false);
  const [tile, setTile] = useState(readTile);
  const [height, setHeight] = useState(HEIGHT);
  const box = useRef<HTMLDivElement>(null);
  const area = useRef<HTMLDivElement>(null);
  const item = currentItem(s);
  // Playing again brings a closed tile back.
  useEffect(() => {
    if (s.playing) setClosed(false);
  }, [s.playing]);
  const shown = isYouTube(item) && s.ytOn && !panelShown && !closed;
  useVideoArea("tile", area, shown);
  const width = tile.compact ? COMPACT : WIDE;
  useEffect(() => {
    if (shown && box.current) setHeight(box.current.offsetHeight || HEIGHT);
  }, [shown, tile.compact]);
  if (!shown) return null;
  const place = clampTile(tile, width, height);
  const store = (t: TilePos) => {
    setTile(t);
    writeTile(t);
  };
  return (
    <div ref={box} className="pln-mp-tile" style={{ right: place.right, bottom: place.bottom, width }}>
      <div
        className="pln-mp-tile-bar"
        onPointerDown={(ev) => {
          if ((ev.target as Element).closest("button")) return;
          const start = place;
          let last = start;
          startDrag(ev, {
            threshold: 3,
            onMove: (dx, dy) => {
              last = clampTile({ ...start, right: start.right - dx, bottom: start.bottom - dy }, width, height);
              setTile(last);
            },
            onEnd: () => writeTile(last),
          });
        }}
      >
        <span
          className="pln-mp-grip"
          role="button"
          tabIndex={0}
          aria-label="Move the video"
          title="Drag to move · double-click to put it back"
          onDoubleClick={() => store({ ...tile, right: 16, bottom: 16 })}
          onKeyDown={(ev) => {
            const step = arrowStep(ev);
            if (!step) return;
            ev.preventDefault();
            store(clampTile({ ...place, right: place.right - step[0], bottom: place.bottom - step[1] }, width, height));
          }}
        >
          <MusicIcon name="grip" />
        </span>
        <span className="pln-mp-tile-title">{item.title}</span>
        <IconButton
          label={tile.compact ? "Make the video bigger" : "Make the video smaller"}
          icon={tile.compact ? "float" : "shrink"}
          size={14}
          onClick={() => store({ ...tile, compact: !tile.compact })}
        />
        <IconButton
          label="Pause and hide the video"
          icon="close"
          size={14}
          onClick={() => {
            e.pause();
            setClosed(true);
          }}
        />
      </div>
      <div ref={area} className="pln-mp-tile-video" style={{ height: Math.round((width * 9) / 16) }} />
    </div>
  );
}
