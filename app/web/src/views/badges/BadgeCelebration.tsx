// The card that celebrates new badges one at a time: it moves on by itself unless the pointer or the focus
// is on it, plays the chime for each card unless muted, and Escape, "Close" or "See badges" end it.
import { useCallback, useEffect, useRef, useState } from "react";
import { playEffect } from "../../controls/effectsAudio";
import type { Badge } from "../../profiles/badges";
import { chimeSeconds, playChime } from "../../profiles/chime";
import { readText, writeText } from "../../store/storage";
import { PROFILE_KEYS } from "../../store/keys";
import { BadgeMedal } from "./BadgeMedal";
import "./badges.css";

export const CARD_MS = 8000;
export const LEAVE_MS = 220;

interface Props {
  badges: readonly Badge[];
  /** The celebration is over (the remaining cards are dropped). */
  onDone: () => void;
  onSeeBadges: () => void;
}

const mutedNow = () => readText(PROFILE_KEYS.badgesMuted) === "1";

export function BadgeCelebration({ badges, onDone, onSeeBadges }: Props) {
  const [index, setIndex] = useState(0);
  const [leaving, setLeaving] = useState(false);
  const [muted, setMuted] = useState(mutedNow);
  const [held, setHeld] = useState({ pointer: false, focus: false });
  const leaveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const done = useRef(onDone);
  done.current = onDone;
  const badge = badges[Math.min(index, badges.length - 1)];
  const last = index >= badges.length - 1;

  /** Leaves the current card, then shows the next one or ends. */
  const leave = useCallback(
    (end: boolean) => {
      if (leaveTimer.current) return;
      setLeaving(true);
      leaveTimer.current = setTimeout(() => {
        leaveTimer.current = null;
        if (end || last) done.current();
        else {
          setIndex((i) => i + 1);
          setLeaving(false);
        }
      }, LEAVE_MS);
    },
    [last],
  );
  useEffect(
    () => () => {
      if (leaveTimer.current) clearTimeout(leaveTimer.current);
    },
    [],
  );

  useEffect(() => {
    if (mutedNow()) return;
    const gold = !!badge?.gold;
    playEffect((out) => playChime(out, gold), chimeSeconds(gold));
    // One chime per card shown.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [index]);

  const holding = held.pointer || held.focus;
  useEffect(() => {
    if (holding || leaving) return;
    const t = setTimeout(() => leave(false), CARD_MS);
    return () => clearTimeout(t);
  }, [index, holding, leaving, leave]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      leave(true);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [leave]);

  if (!badge) return null;
  const toggleMute = () => {
    writeText(PROFILE_KEYS.badgesMuted, muted ? "0" : "1");
    setMuted(!muted);
  };
  const heading = badges.length > 1 ? `New badge · ${index + 1} of ${badges.length}` : "New badge";
  return (
    <section
      className={`pln-badge-card${leaving ? " pln-leaving" : ""}${badge.gold ? " pln-gold" : ""}`}
      role="dialog"
      aria-label={heading}
      onPointerEnter={() => setHeld((h) => ({ ...h, pointer: true }))}
      onPointerLeave={() => setHeld((h) => ({ ...h, pointer: false }))}
      onFocus={() => setHeld((h) => ({ ...h, focus: true }))}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setHeld((h) => ({ ...h, focus: false }));
      }}
    >
      <div className="pln-badge-card-head">
        <span className="pln-badge-card-kicker">{heading}</span>
        <button
          type="button"
          className="pln-btn pln-btn-ghost pln-badge-mute"
          aria-pressed={muted}
          onClick={toggleMute}
          title={muted ? "Turn on badge sounds" : "Mute badge sounds"}
        >
          {muted ? "Turn on badge sounds" : "Mute badge sounds"}
        </button>
      </div>
      <div className="pln-badge-card-body">
        <BadgeMedal badge={badge} size={72} />
        <div>
          <h2 className="pln-badge-card-name">{badge.name}</h2>
          <p className="pln-badge-card-how">{badge.how}</p>
        </div>
      </div>
      <div className="pln-badge-card-actions">
        <button
          type="button"
          className="pln-btn"
          onClick={() => {
            onSeeBadges();
            leave(true);
          }}
        >
          See badges
        </button>
        <button type="button" className="pln-btn pln-btn-accent" onClick={() => leave(last)}>
          {last ? "Close" : "Next"}
        </button>
      </div>
    </section>
  );
}
