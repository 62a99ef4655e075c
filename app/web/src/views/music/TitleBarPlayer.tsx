// The title bar's player: what plays, the transport, and the panel under it.
import { useCallback, useRef, useState } from "react";
import { useDismiss } from "../../controls/popover";
import { currentItem, nothingSetUp } from "../../music/types";
import { useMusicStore } from "../../music/useMusic";
import { useDock } from "../../music/viewPrefs";
import { Artwork } from "./Artwork";
import { MusicPanel } from "./MusicPanel";
import { Progress, Transport } from "./Transport";
import "./music.css";

export function TitleBarPlayer() {
  const s = useMusicStore();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const dock = useDock((d) => d === "titlebar" && setOpen(true));
  const close = useCallback(() => setOpen(false), []);
  useDismiss(open, box, close, button);
  if (dock !== "titlebar") return null;
  const item = currentItem(s);
  const bare = nothingSetUp(s);
  const second = bare ? "Choose a folder" : (item?.artist ?? "");
  const tip = bare ? "Set up Music" : item ? [item.title, item.artist].filter(Boolean).join(" — ") : "Music";
  return (
    <div className="pln-mp-titlebar" ref={box}>
      <button
        ref={button}
        type="button"
        className="pln-mp-tb-info"
        title={tip}
        aria-label={tip}
        aria-expanded={open}
        aria-haspopup="dialog"
        onClick={() => setOpen((o) => !o)}
      >
        <Artwork src={item?.art} size={24} />
        <span className="pln-mp-tb-text">
          <span className="pln-mp-row-title">{item?.title ?? "Music"}</span>
          {second && <span className="pln-mp-row-line">{second}</span>}
        </span>
        <Progress s={s} />
      </button>
      {!bare && <Transport s={s} />}
      {open && <MusicPanel s={s} dock="titlebar" onClose={close} className="pln-mp-panel-titlebar" />}
    </div>
  );
}
