// The account menu: who is signed in, then its rows. The arrow keys, Home and End move between the rows
// (wrapping); Escape and a press outside close it (the button's dismiss hook); choosing a row closes it.
import { useEffect, useRef, type CSSProperties, type KeyboardEvent, type Ref } from "react";
import type { AccountUser } from "../../account/useAccount";
import { AccountWho } from "../../views/settings/AccountWho";

interface Props {
  ref: Ref<HTMLDivElement>;
  user: AccountUser;
  /** The profile's picture, when it has loaded. */
  picture?: string | null;
  /** The profile's handle, once it has loaded and the user has one. */
  handle?: string;
  style: CSSProperties;
  onClose: () => void;
  onSettings: () => void;
  onManage: () => void;
  onSignOut: () => void;
  /** The head opens the own profile when the build offers one. */
  onProfile?: () => void;
  onRankings?: () => void;
}

export function AccountMenu({
  ref,
  user,
  picture,
  handle,
  style,
  onClose,
  onSettings,
  onManage,
  onSignOut,
  onProfile,
  onRankings,
}: Props) {
  const rows = useRef<HTMLDivElement>(null);
  useEffect(() => {
    rows.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
  }, []);

  const onKey = (e: KeyboardEvent) => {
    const menu = rows.current?.parentElement;
    const items = [...(menu?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    const next: Record<string, number> = {
      ArrowDown: (at + 1) % items.length,
      ArrowUp: (at - 1 + items.length) % items.length,
      Home: 0,
      End: items.length - 1,
    };
    if (!(e.key in next) || items.length === 0) return;
    e.preventDefault();
    items[next[e.key]].focus();
  };
  const who = handle ? `@${handle}` : user.email;
  const choose = (action: () => void) => () => {
    onClose();
    action();
  };

  return (
    <div ref={ref} className="pln-account-menu" role="menu" aria-label="Account" style={style} onKeyDown={onKey}>
      {onProfile ? (
        <button
          type="button"
          role="menuitem"
          className="pln-account-menu-head"
          title="Your profile"
          onClick={choose(onProfile)}
        >
          <AccountWho user={user} line={who} picture={picture} />
        </button>
      ) : (
        <div className="pln-account-menu-head">
          <AccountWho user={user} line={who} picture={picture} />
        </div>
      )}
      <div ref={rows} className="pln-account-menu-rows">
        {onRankings && (
          <button type="button" role="menuitem" onClick={choose(onRankings)}>
            Rankings
          </button>
        )}
        <button type="button" role="menuitem" onClick={choose(onSettings)}>
          Account settings
        </button>
        <button type="button" role="menuitem" onClick={choose(onManage)}>
          Manage account
        </button>
        <button type="button" role="menuitem" onClick={choose(onSignOut)}>
          Sign out
        </button>
      </div>
    </div>
  );
}
