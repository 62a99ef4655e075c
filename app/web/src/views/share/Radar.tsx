// The device radar: this device in the centre, the peers around it, waves while Share runs. On the Send tab
// each peer is a button that sends the pick to it.
import type { SharePeer } from "../../api/share";
import { Icon } from "../../controls/Icon";
import { radarSpot } from "../../share/radar";
import { isPhone, platformName } from "../../share/texts";

/** Peers drawn at most: a flood of announcements leaves the radar readable. */
export const RADAR_LIMIT = 24;
const WAVES = [0, 1, 2, 3];

export interface RadarPick {
  onPick: (peer: SharePeer) => void;
  /** Nothing is picked yet: the tooltip says so. */
  empty: boolean;
}

export function Radar({
  peers,
  self,
  running,
  busy,
  pick,
  small = false,
}: {
  peers: readonly SharePeer[];
  self: { name: string; platform: string; fp?: string };
  running: boolean;
  busy: ReadonlySet<string>;
  pick?: RadarPick | null;
  small?: boolean;
}) {
  const shown = peers.slice(0, RADAR_LIMIT);
  return (
    <div className={`pln-share-radar${running ? " pln-on" : ""}${small ? " pln-small-radar" : ""}`}>
      <span className="pln-share-ring" data-ring="1" aria-hidden="true" />
      <span className="pln-share-ring" data-ring="2" aria-hidden="true" />
      <span className="pln-share-ring" data-ring="3" aria-hidden="true" />
      {running &&
        WAVES.map((w) => (
          <span key={w} className="pln-share-wave" style={{ animationDelay: `${w * 0.9}s` }} aria-hidden="true" />
        ))}
      <div className="pln-share-self">
        <Icon name={isPhone(self.platform) ? "phone" : "monitor"} size={22} />
        <span className="pln-share-peer-name">{self.name || "This device"}</span>
      </div>
      {shown.map((p, k) => {
        const spot = radarSpot(k, shown.length);
        const name = p.name || "Pagelin";
        const body = (
          <>
            <span className={`pln-share-peer-icon${busy.has(p.id) ? " pln-busy" : ""}`}>
              <Icon name={isPhone(p.platform) ? "phone" : "monitor"} size={20} />
            </span>
            <span className="pln-share-peer-name">{name}</span>
            <span className="pln-share-peer-line">
              {platformName(p.platform)}
              {p.changed ? " · Identity changed" : p.secure ? " · Encrypted" : ""}
            </span>
          </>
        );
        const style = { left: `${spot.left}%`, top: `${spot.top}%` };
        if (!pick)
          return (
            <div key={p.id} className="pln-share-peer" style={style}>
              {body}
            </div>
          );
        return (
          <button
            key={p.id}
            type="button"
            className="pln-share-peer"
            style={style}
            title={pick.empty ? "Select what to send first" : `Send to ${name}`}
            aria-label={`Send to ${name}${busy.has(p.id) ? " (sending now)" : ""}`}
            onClick={() => pick.onPick(p)}
          >
            {body}
          </button>
        );
      })}
    </div>
  );
}
