// Follow notices: who followed the user since the stored mark, checked at sign-in and every 30 minutes. The
// first check of an installation only sets the mark, so a new installation does not replay old follows.
import type { ToastApi } from "../controls/toasts";
import { useEffect, useRef } from "react";
import { logActivity } from "../notify/activity";
import { readText, writeText } from "../store/storage";
import { PROFILE_KEYS } from "../store/keys";
import { fetchNotices } from "./service";
import type { Notice } from "./types";

export const NOTICES_EVERY_MS = 1_800_000;
export const NOTICE_TOAST_MS = 7000;

const storedMark = (): number | null => {
  const raw = readText(PROFILE_KEYS.followsNoticed);
  const n = raw === null ? NaN : Number(raw);
  return Number.isFinite(n) && n >= 0 ? n : null;
};

const isFriend = (n: Notice) => n.kind === "friend";

/** One check: asks for what came after the mark, moves the mark, and logs what it reports in the bell.
 *  Answers the reported notices in the service's order (none on the first run). */
export async function checkNotices(now = Date.now): Promise<Notice[]> {
  const mark = storedMark();
  const answer = await fetchNotices(mark ?? 0);
  let next = mark ?? 0;
  for (const n of answer.notices) if (n.at !== null && n.at > next) next = n.at;
  if (mark === null) next = Math.max(next, answer.now ?? now());
  writeText(PROFILE_KEYS.followsNoticed, String(next));
  if (mark === null) return [];
  // A notice from before the mark is one the service sent again: it was reported then.
  const reported = answer.notices.filter((n) => n.at === null || n.at > mark);
  for (const n of [...reported].reverse())
    logActivity(isFriend(n) ? "friended" : "followed", { title: n.username, username: n.username });
  return reported;
}

/** The toast for a check that reported something: the first notice, and how many more wait in the bell. */
export function noticeToast(reported: readonly Notice[]): { text: string; action: string; username: string } | null {
  const first = reported[0];
  if (!first) return null;
  const more = reported.length - 1;
  const text =
    first.username +
    (isFriend(first) ? " followed you back. You're friends now." : " started following you.") +
    (more > 0 ? ` (+${more} more in the bell)` : "");
  return { text, action: isFriend(first) ? "View profile" : "See profile", username: first.username };
}

/** Checks at sign-in and every 30 minutes while signed in; failures wait for the next check. */
export function useFollowNotices(
  userId: string | null,
  toast: ToastApi["push"],
  openReader: (username: string) => void,
  reload: () => unknown,
): void {
  const outlets = useRef({ toast, openReader, reload });
  outlets.current = { toast, openReader, reload };
  useEffect(() => {
    if (!userId) return;
    let live = true;
    const check = async () => {
      const reported = await checkNotices().catch(() => [] as Notice[]);
      const shown = live ? noticeToast(reported) : null;
      if (!shown) return;
      const o = outlets.current;
      o.toast(shown.text, "info", NOTICE_TOAST_MS, {
        label: shown.action,
        onClick: () => outlets.current.openReader(shown.username),
      });
      o.reload();
    };
    void check();
    const every = setInterval(() => void check(), NOTICES_EVERY_MS);
    return () => {
      live = false;
      clearInterval(every);
    };
  }, [userId]);
}
