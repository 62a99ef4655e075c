// The account's initial (in place of a picture), its name and the line under it: Settings and the account menu.
import type { AccountUser } from "./auth";
import { accountInitial } from "./display";
import "./account.css";

export function AccountWho({ user, line }: { user: AccountUser; line: string }) {
  return (
    <>
      <span className="pln-account-avatar" aria-hidden="true">
        {accountInitial(user)}
      </span>
      <span className="pln-account-who">
        <strong>{user.name || "Pagelin account"}</strong>
        {line && <span className="pln-dim">{line}</span>}
      </span>
    </>
  );
}
