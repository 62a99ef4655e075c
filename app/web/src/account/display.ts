// How the signed-in account is named where it shows: the rail, its menu and Settings.
import type { AccountUser } from "./auth";

/** The upper-cased first letter of the name, else of the e-mail, else "P". */
export function accountInitial(user: Pick<AccountUser, "name" | "email"> | null): string {
  const from = user?.name?.trim() || user?.email?.trim() || "";
  return from ? [...from][0].toUpperCase() : "P";
}

/** The name, else the e-mail, else "Pagelin account". */
export const accountLabel = (user: Pick<AccountUser, "name" | "email">) =>
  user.name.trim() || user.email.trim() || "Pagelin account";
