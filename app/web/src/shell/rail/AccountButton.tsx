// The rail's account button: "Sign in" while signed out; signed in, the account's initial (and name when the
// rail is expanded), toggling the account menu.
import { useCallback, useMemo, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { besideRail, useDismiss } from "../../controls/popover";
import type { AccountState } from "../../account/useAccount";
import { accountLabel } from "../../account/display";
import { AccountAvatar } from "../../views/settings/AccountWho";
import { useProfile } from "../../frameState/context";
import { ownPicture } from "../../views/shared/ProfilePicture";
import { AccountMenu } from "./AccountMenu";
import "../../account/account.css";

interface Props {
  account: AccountState;
  expanded: boolean;
  openSettings: (section?: string) => void;
  /** Opens the own Profile view; absent where the build has none. */
  openProfile?: () => void;
  /** Opens the Rankings dialog; absent where the build has none. */
  openRankings?: () => void;
}

const PersonIcon = () => (
  <svg width="16" height="16" viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth="1.5">
    <circle cx="8" cy="5.5" r="2.8" />
    <path d="M2.5 14c.6-2.8 2.8-4.4 5.5-4.4s4.9 1.6 5.5 4.4" strokeLinecap="round" />
  </svg>
);

export function AccountButton({ account, expanded, openSettings, openProfile, openRankings }: Props) {
  const { user } = account;
  const me = useProfile()?.me ?? null;
  const picture = ownPicture(me);
  const [open, setOpen] = useState(false);
  const [at, setAt] = useState({ left: 0, bottom: 0 });
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const boxes = useMemo(() => [menu, button], []);
  const close = useCallback((_: false) => setOpen(false), []);
  useDismiss(open && !!user, boxes, close, button);

  const onClick = () => {
    if (!user) return account.showSignIn();
    if (open) return setOpen(false);
    const place = besideRail(button.current);
    if (place) setAt(place);
    setOpen(true);
  };

  const label = user ? accountLabel(user) : "Sign in";
  return (
    <div className="pln-account" data-rail-extra="">
      <button
        ref={button}
        type="button"
        className="pln-rail-row pln-notify-button pln-account-button"
        title={user ? "Account" : "Sign in"}
        aria-label={expanded ? undefined : user ? "Account" : "Sign in"}
        aria-haspopup={user ? "menu" : undefined}
        aria-expanded={user ? open : undefined}
        data-tip-side="right"
        onClick={onClick}
      >
        <span className="pln-rail-icon" aria-hidden="true">
          {user ? <AccountAvatar user={user} picture={picture} /> : <PersonIcon />}
        </span>
        {expanded && <span className="pln-rail-label">{label}</span>}
      </button>
      {open &&
        user &&
        createPortal(
          <AccountMenu
            ref={menu}
            user={user}
            picture={picture}
            handle={me?.username || undefined}
            style={at}
            onClose={() => {
              setOpen(false);
              button.current?.focus();
            }}
            onSettings={() => openSettings("account")}
            onManage={() => {
              if (!account.manageAccount()) openSettings("account");
            }}
            onSignOut={account.signOut}
            onProfile={openProfile}
            onRankings={openRankings}
          />,
          document.body,
        )}
    </div>
  );
}
