// The panel's controls: the position, shuffle and repeat around the transport, the volume with the
// crossfade, and the player's opacity.
import type { MusicStore } from "../../music/types";
import { musicEngine } from "../../music/useMusic";
import { IconButton } from "./icons";
import { clock } from "../../music/texts";
import { Transport } from "./Transport";

const REPEAT_LABEL = { off: "Repeat off", all: "Repeat all", one: "Repeat this song" } as const;

export function PanelControls({ s }: { s: MusicStore }) {
  const e = musicEngine();
  const hasLength = s.duration > 0;
  const time = Math.min(s.time, hasLength ? s.duration : s.time);
  const crossfade = s.crossfade ? `Crossfade ${s.crossfade}s` : "Crossfade off";
  const pct = Math.round(s.opacity * 100);
  const solidLabel = pct < 100 ? "Make the player solid" : "Player opacity";
  return (
    <>
      <div className="pln-mp-position">
        <span className="pln-mp-time">{clock(time)}</span>
        <input
          type="range"
          className="pln-mp-slider"
          min={0}
          max={hasLength ? s.duration : 0}
          step={0.5}
          value={hasLength ? time : 0}
          disabled={!hasLength}
          aria-label="Position in the song"
          aria-valuetext={`${clock(time)} of ${clock(s.duration)}`}
          onChange={(ev) => e.seek(Number(ev.target.value))}
        />
        <span className="pln-mp-time">{clock(s.duration)}</span>
      </div>
      <div className="pln-mp-controls">
        <IconButton
          label={s.shuffle ? "Shuffle on" : "Shuffle off"}
          icon="shuffle"
          pressed={s.shuffle}
          onClick={() => e.toggleShuffle()}
        />
        <Transport s={s} />
        <IconButton
          label={REPEAT_LABEL[s.repeat]}
          icon="repeat"
          pressed={s.repeat !== "off"}
          onClick={() => e.cycleRepeat()}
        >
          {s.repeat === "one" && <span className="pln-mp-repeat-one">1</span>}
        </IconButton>
      </div>
      <div className="pln-mp-volume">
        <IconButton
          label={s.muted ? "Unmute" : "Mute"}
          icon={s.muted ? "mute" : "volume"}
          onClick={() => e.toggleMute()}
        />
        <input
          type="range"
          className="pln-mp-slider"
          min={0}
          max={1}
          step={0.01}
          value={s.muted ? 0 : s.volume}
          aria-label="Volume"
          onChange={(ev) => e.setVolume(Number(ev.target.value))}
        />
        <button
          type="button"
          className="pln-btn pln-btn-ghost pln-mp-crossfade"
          title="How long one song fades into the next. Click to change."
          onClick={() => e.cycleCrossfade()}
        >
          {crossfade}
        </button>
      </div>
      <div className="pln-mp-opacity">
        <IconButton label={solidLabel} icon="float" size={14} disabled={pct >= 100} onClick={() => e.setOpacity(1)} />
        <input
          type="range"
          className="pln-mp-slider"
          min={0.3}
          max={1}
          step={0.05}
          value={s.opacity}
          aria-label="Player opacity"
          onChange={(ev) => e.setOpacity(Number(ev.target.value))}
        />
        <span className="pln-mp-time">{pct}%</span>
      </div>
    </>
  );
}
