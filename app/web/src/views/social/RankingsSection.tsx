// "Rankings" on the Social page: three boards with their top 5 and the user's own place under each.
import { boardOf, periodLabel, type BoardId } from "../../social/boards";
import type { RankAnswer } from "../../social/records";
import { RankList } from "./ranked";
import { PAGE_BOARDS, type Slot } from "../../social/socialStore";
import { counted, ownPlace, passText } from "../../social/texts";
import { Failed, Section } from "./parts";

const TOP = 5;

interface Props {
  boards: Record<(typeof PAGE_BOARDS)[number]["id"], Slot<RankAnswer>>;
  ownName: string;
  signedIn: boolean;
  retry: () => void;
  openBoard: (id: BoardId) => void;
  openProfile: (name: string) => void;
  signIn: () => void;
}

export function RankingsSection({ boards, ownName, signedIn, retry, openBoard, openProfile, signIn }: Props) {
  return (
    <Section
      id="rankings"
      title="Rankings"
      aside={
        <button type="button" className="pln-btn" onClick={() => openBoard("chapters")}>
          All rankings
        </button>
      }
    >
      {PAGE_BOARDS.every(({ id }) => !boards[id].data && !!boards[id].error) ? (
        <Failed what="the rankings" retry={retry} />
      ) : (
        <div className="pln-social-boards">
          {PAGE_BOARDS.map(({ id, period }) => {
            const board = boardOf(id);
            const slot = boards[id];
            const rows = slot.data?.rows ?? [];
            const top = rows.slice(0, TOP);
            const place = slot.data ? ownPlace(rows, slot.data.me, ownName) : null;
            const inTop = !!ownName && top.some((r) => r.name === ownName);
            return (
              <div key={id} className="pln-social-board" role="group" aria-label={board.label}>
                <div className="pln-social-board-head">
                  <strong>{board.label}</strong>
                  <span className="pln-dim">{periodLabel(period)}</span>
                  <button type="button" className="pln-link" onClick={() => openBoard(id)}>
                    See all
                  </button>
                </div>
                {!slot.data && slot.error ? (
                  <Failed what="the rankings" retry={retry} />
                ) : !slot.data ? (
                  <p className="pln-dim">Loading…</p>
                ) : top.length === 0 ? (
                  <p className="pln-dim">Nobody's here yet. Read a little and you could be first.</p>
                ) : (
                  <RankList rows={top} ownName={ownName} unit={board.unit} openProfile={openProfile} />
                )}
                {slot.data &&
                  (!signedIn ? (
                    <p className="pln-social-place">
                      <button type="button" className="pln-btn" onClick={signIn}>
                        Sign in
                      </button>{" "}
                      to see your place.
                    </p>
                  ) : place && !inTop ? (
                    <p className="pln-social-place">
                      <span className="pln-social-rank">#{place.rank}</span>{" "}
                      {counted(place.value, board.unit[0], board.unit[1])}
                      {passText(place) && <span className="pln-dim"> · {passText(place)}</span>}
                    </p>
                  ) : (
                    !place && <p className="pln-social-place pln-dim">You're not on this board yet.</p>
                  ))}
              </div>
            );
          })}
        </div>
      )}
    </Section>
  );
}
