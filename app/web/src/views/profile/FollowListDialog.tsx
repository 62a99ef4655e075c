// The follow-list dialog: Followers, Following and Friends of the user or of another reader, each row opening
// that reader's card, with a compact follow button on every row but the user's own while signed in.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { ModalCard } from "../../controls/ModalCard";
import { tabKeyTarget } from "../../controls/keys";
import { fetchMyFollows, fetchReaderFollows, profileErrorText } from "../../profiles/service";
import type { FollowList, FollowListName, Relation } from "../../profiles/types";
import { countLine } from "../../community/cardText";
import type { FollowListTarget } from "../../community/communityApi";
import { FollowButton } from "./FollowButton";
import { EMPTY_LIST, LIST_TABS, listTitle, rowLine, rowRelation } from "../../community/followListModel";
import { ProfilePicture } from "../shared/ProfilePicture";
import "../../community/community.css";

interface Props extends FollowListTarget {
  signedIn: boolean;
  showSignIn: () => void;
  onOpenProfile: (name: string) => void;
  onClose: () => void;
}

type Loaded = { kind: "loading" } | { kind: "failed"; error: string } | { kind: "shown"; data: FollowList };

export function FollowListDialog({ owner, list: first, signedIn, showSignIn, onOpenProfile, onClose }: Props) {
  const [list, setList] = useState<FollowListName>(first);
  const [loaded, setLoaded] = useState<Loaded>({ kind: "loading" });
  const tabs = useRef<HTMLDivElement>(null);
  const ask = useRef(0);
  const load = useCallback(() => {
    const n = ++ask.current;
    setLoaded({ kind: "loading" });
    (owner === null ? fetchMyFollows(list) : fetchReaderFollows(owner, list)).then(
      (data) => n === ask.current && setLoaded({ kind: "shown", data }),
      (e) => n === ask.current && setLoaded({ kind: "failed", error: profileErrorText(e) }),
    );
  }, [list, owner]);
  useEffect(() => {
    load();
    // An answer that comes after the dialog or the reader changed is dropped.
    return () => void (ask.current += 1);
  }, [load]);

  const onTabKey = (e: KeyboardEvent) => {
    const to = tabKeyTarget(
      e.key,
      LIST_TABS.findIndex((t) => t.id === list),
      LIST_TABS.length,
    );
    if (to < 0) return;
    e.preventDefault();
    setList(LIST_TABS[to].id);
    tabs.current?.querySelectorAll<HTMLElement>("[role=tab]")[to]?.focus();
  };
  const followed = (name: string, r: Relation) =>
    setLoaded((l) =>
      l.kind !== "shown"
        ? l
        : {
            kind: "shown",
            data: {
              ...l.data,
              rows: l.data.rows.map((row) =>
                row.username === name
                  ? { ...row, following: !!(r.following || r.friends), follows_you: !!(r.followed_by || r.friends) }
                  : row,
              ),
            },
          },
    );

  return (
    <ModalCard onClose={onClose} className="pln-modal pln-fl-dialog">
      {(titleId) => (
        <>
          <div className="pln-fl-head">
            <h2 id={titleId}>{listTitle(owner, list)}</h2>
            <button type="button" className="pln-btn pln-btn-ghost pln-small" aria-label="Close" onClick={onClose}>
              ×
            </button>
          </div>
          <div ref={tabs} className="pln-choice pln-fl-tabs" role="tablist" aria-label="Lists" onKeyDown={onTabKey}>
            {LIST_TABS.map((t) => (
              <button
                key={t.id}
                type="button"
                role="tab"
                aria-selected={t.id === list}
                tabIndex={t.id === list ? 0 : -1}
                className={`pln-choice-btn${t.id === list ? " pln-on" : ""}`}
                onClick={() => setList(t.id)}
              >
                {t.label}
              </button>
            ))}
          </div>
          <div role="tabpanel" aria-label={LIST_TABS.find((t) => t.id === list)!.label}>
            {loaded.kind === "loading" && (
              <p className="pln-fl-count" role="status">
                Loading…
              </p>
            )}
            {loaded.kind === "failed" && (
              <div className="pln-pf-state" role="alert">
                <p>{`Couldn't load the list. ${loaded.error}`}</p>
                <button type="button" className="pln-btn" onClick={load}>
                  Try again
                </button>
              </div>
            )}
            {loaded.kind === "shown" && (
              <>
                <p className="pln-fl-count">{countLine(loaded.data.total, list)}</p>
                {loaded.data.rows.length === 0 ? (
                  <p className="pln-pf-empty">{EMPTY_LIST[list]}</p>
                ) : (
                  <ul className="pln-fl-rows">
                    {loaded.data.rows.map((row) => {
                      const line = rowLine(row, list, owner);
                      const opens = !row.you && !row.private;
                      return (
                        <li key={row.username} className="pln-fl-row">
                          <ProfilePicture image={row.image_url} username={row.username} size={32} />
                          <span className="pln-fl-who">
                            {opens ? (
                              <button type="button" className="pln-fl-name" onClick={() => onOpenProfile(row.username)}>
                                {row.username}
                              </button>
                            ) : (
                              <span className="pln-fl-name">{row.username}</span>
                            )}
                            {line && <span className="pln-fl-line">{line}</span>}
                          </span>
                          {signedIn && !row.you && (
                            <FollowButton
                              compact
                              name={row.username}
                              relation={rowRelation(row)}
                              signedIn
                              showSignIn={showSignIn}
                              onChange={(r) => followed(row.username, r)}
                            />
                          )}
                        </li>
                      );
                    })}
                  </ul>
                )}
                {loaded.data.total > loaded.data.rows.length && (
                  <p className="pln-fl-more">{`Showing the latest ${loaded.data.rows.length} of ${loaded.data.total}.`}</p>
                )}
              </>
            )}
          </div>
        </>
      )}
    </ModalCard>
  );
}
