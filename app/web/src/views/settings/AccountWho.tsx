// The account's picture (or its initial), its name and the line under it: Settings and the account menu.
import type { AccountUser } from "../../account/auth";
import { accountInitial } from "../../account/display";
import "../../account/account.css";

/** The profile's picture when there is one, else the account's initial. */
export function AccountAvatar({ user, picture }: { user: AccountUser; picture?: string | null }) {
  return picture ? (
    <img className="pln-account-avatar" src={picture} alt="" aria-hidden="true" />
  ) : (
    <span className="pln-account-avatar" aria-hidden="true">
      {accountInitial(user)}
    </span>
  );
}

export function AccountWho({ user, line, picture }: { user: AccountUser; line: string; picture?: string | null }) {
  return (
    <>
      <AccountAvatar user={user} picture={picture} />
      <span className="pln-account-who">
        <strong>{user.name || "Pagelin account"}</strong>
        {line && <span className="pln-dim">{line}</span>}
      </span>
    </>
  );
}
