// A ranked reader as the rankings draw one: rank, picture, name (a link when it opens a profile) and value.
import type { RankRow } from "../../social/records";
import { ProfilePicture } from "../shared/ProfilePicture";
import { counted } from "../../social/texts";
import "./rankings.css";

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
      <ProfilePicture image={row.imageUrl} username={row.name} size={24} className="pln-social-pic" />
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
