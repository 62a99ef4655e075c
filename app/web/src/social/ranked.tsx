// A ranked reader as the rankings draw one: rank, picture, name (a link when it opens a profile) and value.
import type { RankRow } from "./records";
import { profilePicture } from "../profiles/mascots";
import { counted } from "./texts";
import "./rankings.css";

/** A reader's picture: the photo, or the mascot a picture URL names or the name picks. */
export function Picture({ url, name, size = 32 }: { url: string | null; name: string; size?: number }) {
  return (
    <img
      className="pln-social-pic"
      src={profilePicture({ username: name, image_url: url })}
      alt=""
      width={size}
      height={size}
      loading="lazy"
    />
  );
}

export function RankRowLine({
  row,
  you,
  unit,
  openProfile,
}: {
  row: RankRow;
  you: boolean;
  unit: readonly [string, string];
  openProfile: (n: string) => void;
}) {
  return (
    <li className={`pln-social-rank-row${you ? " pln-social-you" : ""}`}>
      <span className="pln-social-rank">#{row.rank}</span>
      <Picture url={row.imageUrl} name={row.name} size={24} />
      {row.hasProfile ? (
        <button type="button" className="pln-link pln-social-name" onClick={() => openProfile(row.name)}>
          {row.name}
        </button>
      ) : (
        <span className="pln-social-name">{row.name}</span>
      )}
      {you && <span className="pln-social-chip">you</span>}
      <span className="pln-social-value">{counted(row.value, unit[0], unit[1])}</span>
    </li>
  );
}

/** Ranked rows in order, the user's own marked "you". */
export function RankList({
  rows,
  ownName,
  unit,
  openProfile,
}: {
  rows: readonly RankRow[];
  ownName: string;
  unit: readonly [string, string];
  openProfile: (n: string) => void;
}) {
  return (
    <ol className="pln-social-rank-list">
      {rows.map((r) => (
        <RankRowLine
          key={`${r.rank}:${r.name}`}
          row={r}
          you={r.name === ownName}
          unit={unit}
          openProfile={openProfile}
        />
      ))}
    </ol>
  );
}
