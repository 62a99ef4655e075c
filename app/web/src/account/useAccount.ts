// The account state the root holds and hands to every view: the signed-in user, sign-out, the desktop link,
// the sign-in overlay's flag, and what happens when the user changes.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { openUrl } from "../api/shell";
import { SITE_HOST, SITE_ORIGIN } from "../transport/site";
import { emitWindowEvent } from "../transport/windowEvents";
import { readStoredAuth, removeStoredAuth, storeUser, type AccountUser } from "./auth";
import { pollDesktopLink, startDesktopLink, type DesktopLink, type PollAnswer } from "./link";
import { startAccountSync, stopAccountSync } from "./sync";
import { accountToken, forgetAccountToken, keepAccountToken, tokenMissing } from "./token";

export type { AccountUser } from "./auth";
export type { DesktopLink, PollAnswer } from "./link";

export interface AccountState {
  user: AccountUser | null;
  /** Whether the hosted sign-in service has loaded: never in this window, which holds the command bridge. */
  ready: boolean;
  /** Opens the hosted sign-in dialog; false (nothing happens) while the service is not loaded. */
  signIn: (mode?: "signin" | "signup") => boolean;
  signOut: () => void;
  /** Opens the account's page on the product site; false when there is none to open. */
  manageAccount: () => boolean;
  startDesktopLink: () => Promise<DesktopLink>;
  /** One poll; an approved answer signs this desktop in before it returns. */
  pollDesktopLink: (link: DesktopLink) => Promise<PollAnswer>;
  /** Shows the sign-in overlay: what every "Sign in" button does. */
  showSignIn: () => void;
}

/** Opens a page in the system browser, else in a new window of the web view. */
export function openInBrowser(url: string): void {
  openUrl(url).catch(() => window.open(url, "_blank", "noopener,noreferrer"));
}

export const LINKED_TEXT = "Account linked — your reading progress and follows now sync across your devices. 🎉";
export const SIGNED_UP_TEXT =
  "Thanks for creating your account! Your reading progress and follows now sync across your devices. 🎉";
export const LINKED_TOAST_MS = 7000;

type Toast = (message: string, kind?: "info" | "success" | "error", duration?: number | null) => unknown;

export interface AccountRoot {
  account: AccountState;
  /** The overlay shows only while nobody is signed in. */
  signInShown: boolean;
  hideSignIn: () => void;
  /** The link screen's report of an approved link. */
  onLinked: (signup: boolean) => void;
}

export function useAccountRoot(toast: Toast): AccountRoot {
  const [user, setUser] = useState<AccountUser | null>(() => readStoredAuth().user);
  const [signInShown, setSignInShown] = useState(false);
  const toastRef = useRef(toast);
  toastRef.current = toast;
  const userRef = useRef(user);
  userRef.current = user;

  // A stored user whose token the keyring no longer holds is not signed in; a keyring that can't be read
  // now leaves the record for the next start.
  useEffect(() => {
    if (!user) return;
    let live = true;
    void accountToken().then((token) => {
      if (!live || token || userRef.current?.id !== user.id) return;
      setUser(null);
      if (tokenMissing()) removeStoredAuth();
    });
    return () => {
      live = false;
    };
    // Only the user read at start is checked; a link brings its own token.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const userId = user?.id ?? null;
  useEffect(() => {
    if (!userId) return;
    setSignInShown(false);
    startAccountSync();
    return stopAccountSync;
  }, [userId]);

  const signOut = useCallback(() => {
    void forgetAccountToken();
    removeStoredAuth();
    setUser(null);
    emitWindowEvent("pagelin:signout");
  }, []);

  const poll = useCallback(async (link: DesktopLink) => {
    const answer = await pollDesktopLink(link);
    if (answer.status === "approved" && "token" in answer) {
      const { token, user: linked } = answer as Extract<PollAnswer, { token: string }>;
      storeUser(linked);
      // In memory at once; the keyring may first ask the user to unlock it, which the window does not wait for.
      const kept = keepAccountToken(token);
      setUser(linked);
      void kept.then((note) => note && toastRef.current(note, "info"));
    }
    return answer;
  }, []);

  const account = useMemo<AccountState>(
    () => ({
      user,
      ready: false,
      signIn: () => false,
      signOut,
      manageAccount: () => {
        if (!SITE_HOST) return false;
        openInBrowser(`${SITE_ORIGIN}/account`);
        return true;
      },
      startDesktopLink,
      pollDesktopLink: poll,
      showSignIn: () => setSignInShown(true),
    }),
    [user, signOut, poll],
  );
  const hideSignIn = useCallback(() => setSignInShown(false), []);
  const onLinked = useCallback((signup: boolean) => {
    setSignInShown(false);
    toastRef.current(signup ? SIGNED_UP_TEXT : LINKED_TEXT, "success", LINKED_TOAST_MS);
  }, []);
  return { account, signInShown: signInShown && !user, hideSignIn, onLinked };
}
