// An account state for views rendered without the root: signed out unless a user is given.
import { vi } from "vitest";
import type { AccountState } from "../src/account/useAccount";

export function fakeAccount(user: AccountState["user"] = null, manage = true): AccountState {
  return {
    user,
    ready: false,
    signIn: () => false,
    signOut: vi.fn(),
    manageAccount: vi.fn(() => manage),
    startDesktopLink: vi.fn(),
    pollDesktopLink: vi.fn(),
    showSignIn: vi.fn(),
  };
}
