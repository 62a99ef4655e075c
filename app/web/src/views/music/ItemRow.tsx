// One playable item in a list: artwork, title, its second line and length, and its actions.
import { isYouTube, type MusicItem } from "../../music/types";
import { Artwork } from "./Artwork";
import { IconButton, MusicIcon, type MusicIconName } from "./icons";
import { byline, clock } from "../../music/texts";

export interface RowAction {
  label: string;
  icon: MusicIconName;
  onClick: () => void;
  pressed?: boolean;
}

export function ItemRow({
  item,
  unavailable,
  current,
  onPlay,
  actions,
}: {
  item: MusicItem;
  /** The error text when the item cannot be played here. */
  unavailable?: string;
  current?: boolean;
  onPlay: () => void;
  actions: RowAction[];
}) {
  const tip = unavailable ? `${unavailable} Click to try again.` : `Play ${item.title}`;
  return (
    <div className={`pln-mp-row${current ? " pln-mp-row-current" : ""}`} aria-current={current || undefined}>
      <button type="button" className="pln-mp-row-main" title={tip} aria-label={tip} onClick={onPlay}>
        <Artwork src={item.art} size={34} />
        <span className="pln-mp-row-text">
          <span className="pln-mp-row-title">{item.title}</span>
          <span className="pln-mp-row-line">
            {isYouTube(item) && (
              <span className="pln-mp-yt-mark">
                <MusicIcon name="youtube" size={12} />
              </span>
            )}
            {unavailable ? "Can't be played here" : byline(item)}
          </span>
        </span>
        {item.duration > 0 && <span className="pln-mp-row-time">{clock(item.duration)}</span>}
      </button>
      <RowActions actions={actions} />
    </div>
  );
}

export function RowActions({ actions }: { actions: RowAction[] }) {
  return (
    <span className="pln-mp-row-actions">
      {actions.map((a) => (
        <IconButton key={a.label} label={a.label} icon={a.icon} size={14} pressed={a.pressed} onClick={a.onClick} />
      ))}
    </span>
  );
}
