// "Online now": who has the app open (without the user), then who was active in the last week.
import { useState } from "react";
import type { OnlineAnswer, OnlineReading } from "../../profiles/types";
import { agoText } from "../../social/texts";
import { ProfilePicture } from "../shared/ProfilePicture";
import { Failed, Section } from "./parts";

/** Drawn at first; a longer list grows on request so that a crowd does not stall the page. */
const FIRST_ROWS = 100;

const TIP = "Public profiles with the app open.";
const SIGNED_IN_TIP = `${TIP} Friends and readers you follow come first. Leave the list with "Show me online" in Edit profile.`;

interface Props {
  online: OnlineAnswer | null;
  failed: boolean;
  signedIn: boolean;
  now: number;
  retry: () => void;
  openProfile: (name: string) => void;
  openReading: (reading: OnlineReading) => void;
  signIn: () => void;
}

export function OnlineSection({ online, failed, signedIn, now, retry, openProfile, openReading, signIn }: Props) {
  const [limit, setLimit] = useState(FIRST_ROWS);
  const rows = online?.rows ?? [];
  const recent = online?.recent ?? [];
  const name = (n: string) => (
    <button type="button" className="pln-link pln-social-name" onClick={() => openProfile(n)}>
      {n}
    </button>
  );
  return (
    <Section id="online" title="Online now" tip={signedIn ? SIGNED_IN_TIP : TIP}>
      {!signedIn && (
        <p className="pln-social-signin">
          <button type="button" className="pln-btn pln-btn-accent" onClick={signIn}>
            Sign in
          </button>{" "}
          to show up here and follow other readers.
        </p>
      )}
      {!online && failed ? (
        <Failed what="who's online" retry={retry} />
      ) : !online ? (
        <p className="pln-dim">Loading…</p>
      ) : (
        <>
          {rows.length === 0 ? (
            <p className="pln-dim">Nobody else is online right now.</p>
          ) : (
            <ul className="pln-social-readers" aria-label="Readers online">
              {rows.slice(0, limit).map((r) => (
                <li key={r.username} className="pln-social-reader">
                  <ProfilePicture image={r.image_url} username={r.username} size={32} className="pln-social-pic" />
                  <div className="pln-social-reader-text">
                    <span className="pln-social-reader-head">
                      {name(r.username)}
                      {(r.friend || r.following) && (
                        <span className="pln-social-chip">{r.friend ? "friend" : "following"}</span>
                      )}
                    </span>
                    {r.reading ? (
                      <button type="button" className="pln-link pln-dim" onClick={() => openReading(r.reading!)}>
                        Reading {r.reading.title}
                      </button>
                    ) : (
                      <span className="pln-dim">Online</span>
                    )}
                  </div>
                </li>
              ))}
            </ul>
          )}
          {rows.length > limit && (
            <button type="button" className="pln-btn" onClick={() => setLimit((l) => l + FIRST_ROWS * 5)}>
              Show more
            </button>
          )}
          {recent.length > 0 && (
            <>
              <h3 className="pln-social-subhead">
                Recently active <span className="pln-dim">· in the last week</span>
              </h3>
              <ul className="pln-social-readers" aria-label="Recently active">
                {recent.slice(0, limit).map((r) => (
                  <li key={r.username} className="pln-social-reader">
                    <ProfilePicture image={r.image_url} username={r.username} size={32} className="pln-social-pic" />
                    <div className="pln-social-reader-text">
                      {name(r.username)}
                      {r.at > 0 && <span className="pln-dim">Active {agoText(r.at, now)}</span>}
                    </div>
                  </li>
                ))}
              </ul>
            </>
          )}
        </>
      )}
    </Section>
  );
}
