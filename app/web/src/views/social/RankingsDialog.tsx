// The Rankings dialog: eight boards in three groups, a podium for the top 3, the rest to 50, and the user's place.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { ModalCard } from "../../controls/ModalCard";
import {
  BOARDS,
  boardOf,
  loadBoard,
  periodLabel,
  periodOf,
  RANKING_FAILED,
  SHOWN_IN_DIALOG,
  type BoardId,
  type Period,
} from "../../social/boards";
import type { RankAnswer, RankRow } from "../../social/records";
import { counted, ownPlace, passText } from "../../social/texts";
import { ProfilePicture } from "../shared/ProfilePicture";
import { RankList } from "./ranked";

const GROUPS = ["Reading", "Catalog", "Badges"] as const;
export const SIDE_NOTE =
  'Readers with a public profile. Leave the reading and badge boards with "In rankings" in Edit profile.';

interface Props {
  /** The board it opens on; an unknown id opens "Most read". */
  board: string;
  ownName: string;
  onClose: () => void;
  openProfile: (name: string) => void;
}

type Loaded = { key: string; answer: RankAnswer | null; failed: boolean };

export function RankingsDialog({ board: first, ownName, onClose, openProfile }: Props) {
  const [id, setId] = useState<BoardId>(() => boardOf(first).id);
  const [asked, setAsked] = useState<Period>("month");
  const board = boardOf(id);
  const period = periodOf(board, asked);
  const key = `${id}:${period}`;
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const tabs = useRef<(HTMLButtonElement | null)[]>([]);

  useEffect(() => {
    let live = true;
    loadBoard(id, period).then(
      (answer) => live && setLoaded({ key, answer, failed: false }),
      () => live && setLoaded({ key, answer: null, failed: true }),
    );
    return () => {
      live = false;
    };
  }, [id, period, key]);

  const current = loaded?.key === key ? loaded : null;
  const rows = (current?.answer?.rows ?? []).slice(0, SHOWN_IN_DIALOG);
  const place = current?.answer ? ownPlace(current.answer.rows, current.answer.me, ownName) : null;
  const value = (r: { value: number }) => counted(r.value, board.unit[0], board.unit[1]);
  const open = (r: RankRow) => (r.hasProfile ? () => openProfile(r.name) : undefined);

  const onTabKey = (e: KeyboardEvent, i: number) => {
    const n = BOARDS.length;
    const to =
      e.key === "ArrowDown" || e.key === "ArrowRight"
        ? (i + 1) % n
        : e.key === "ArrowUp" || e.key === "ArrowLeft"
          ? (i - 1 + n) % n
          : e.key === "Home"
            ? 0
            : e.key === "End"
              ? n - 1
              : -1;
    if (to < 0) return;
    e.preventDefault();
    setId(BOARDS[to].id);
    tabs.current[to]?.focus();
  };

  // Second, first, third: the winner stands in the middle.
  const podium = [1, 0, 2].filter((i) => rows[i]).map((i) => ({ row: rows[i], step: i + 1 }));
  const listed = rows.slice(3);

  return (
    <ModalCard onClose={onClose} className="pln-modal pln-rankings" label="Rankings">
      {() => (
        <>
          <div className="pln-rankings-head">
            <h2>Rankings</h2>
            <button type="button" className="pln-btn pln-btn-ghost" aria-label="Close" onClick={onClose}>
              ×
            </button>
          </div>
          <div className="pln-rankings-body">
            <nav className="pln-rankings-side">
              <div role="tablist" aria-label="Boards" aria-orientation="vertical">
                {GROUPS.map((g) => (
                  <div key={g} className="pln-rankings-group" role="presentation">
                    <span className="pln-rankings-group-name" role="presentation">
                      {g}
                    </span>
                    {BOARDS.map((b, i) =>
                      b.group !== g ? null : (
                        <button
                          key={b.id}
                          ref={(el) => void (tabs.current[i] = el)}
                          type="button"
                          role="tab"
                          aria-selected={b.id === id}
                          tabIndex={b.id === id ? 0 : -1}
                          className="pln-rankings-tab"
                          onClick={() => setId(b.id)}
                          onKeyDown={(e) => onTabKey(e, i)}
                        >
                          {b.label}
                        </button>
                      ),
                    )}
                  </div>
                ))}
              </div>
              <p className="pln-dim pln-rankings-note">{SIDE_NOTE}</p>
            </nav>
            <div className="pln-rankings-board" role="tabpanel" aria-label={board.label}>
              <div className="pln-rankings-board-head">
                <h3>
                  {board.label} · {periodLabel(period)} · top {SHOWN_IN_DIALOG}
                </h3>
                {board.periods && (
                  <div className="pln-rankings-periods" role="group" aria-label="Period">
                    {(["month", "all"] as const).map((p) => (
                      <button
                        key={p}
                        type="button"
                        className={`pln-social-pill${p === period ? " pln-on" : ""}`}
                        aria-pressed={p === period}
                        onClick={() => setAsked(p)}
                      >
                        {periodLabel(p)}
                      </button>
                    ))}
                  </div>
                )}
              </div>
              {!current ? (
                <p className="pln-dim">Loading…</p>
              ) : current.failed ? (
                <p className="pln-social-failed" role="alert">
                  {RANKING_FAILED}
                </p>
              ) : rows.length === 0 ? (
                <div className="pln-rankings-empty">
                  <strong>No one here yet</strong>
                  <p className="pln-dim">{board.empty}</p>
                </div>
              ) : (
                <>
                  <ol className="pln-rankings-podium" aria-label="Podium">
                    {podium.map(({ row: r, step }) => {
                      const go = open(r);
                      return (
                        <li key={step} className={`pln-rankings-step pln-rankings-step-${step}`}>
                          <ProfilePicture
                            image={r.imageUrl}
                            username={r.name}
                            size={step === 1 ? 64 : 48}
                            className="pln-social-pic"
                          />
                          {go ? (
                            <button type="button" className="pln-link pln-social-name" onClick={go}>
                              {r.name}
                            </button>
                          ) : (
                            <span className="pln-social-name">{r.name}</span>
                          )}
                          {r.name === ownName && <span className="pln-social-chip">you</span>}
                          <span className="pln-dim">{value(r)}</span>
                          <span className="pln-rankings-step-rank">#{r.rank}</span>
                        </li>
                      );
                    })}
                  </ol>
                  {listed.length > 0 && (
                    <RankList rows={listed} ownName={ownName} unit={board.unit} openProfile={openProfile} />
                  )}
                </>
              )}
              {place && (
                <footer className="pln-rankings-place" role="group" aria-label="Your place">
                  <span>Your place</span>
                  <strong>#{place.rank}</strong>
                  <span>{value(place)}</span>
                  {passText(place) && <span className="pln-dim">{passText(place)}</span>}
                </footer>
              )}
            </div>
          </div>
        </>
      )}
    </ModalCard>
  );
}
