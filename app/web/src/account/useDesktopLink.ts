// The desktop link screen's state: a code made when the screen opens, the approval page opened once, a poll
// at once and every 2500 ms for the current code until it is approved or the screen closes.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../transport/errors";
import { SITE_NAME, unanswered } from "../transport/site";
import { approvalPageUrl, type DesktopLink, type PollAnswer } from "./link";

export const POLL_MS = 2500;
export const COPIED_MS = 1600;
export const CREATING = "Creating link code…";
export const WAITING = "Waiting for approval in browser…";

export interface LinkOps {
  start: () => Promise<DesktopLink>;
  poll: (link: DesktopLink) => Promise<PollAnswer>;
  openPage: (url: string) => void;
  /** Told once per screen; `signup` when the user chose to create an account here. */
  onLinked: (signup: boolean) => void;
}

/** A failed request in the status line: the site away in calm words (never its placeholder host), else the
 *  failure's own sentence. */
export const linkFailure = (e: unknown) => {
  const text = errorText(e);
  return unanswered(text) ? `${SITE_NAME} can't be reached right now.` : text;
};

/** The status line is an error when it says so; a host named in it ("….invalid") doesn't count. */
export const isErrorStatus = (text: string) => /(^|\s)(invalid|expired)|Could not/.test(text);

/** Copies through the clipboard interface, else a hidden field and the copy command; false when neither does. */
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    const field = document.createElement("textarea");
    field.value = text;
    field.setAttribute("readonly", "");
    field.style.position = "fixed";
    field.style.opacity = "0";
    document.body.appendChild(field);
    try {
      field.select();
      return document.execCommand("copy");
    } catch {
      return false;
    } finally {
      field.remove();
    }
  }
}

export function useDesktopLink(ops: LinkOps) {
  const opsRef = useRef(ops);
  opsRef.current = ops;
  const [link, setLink] = useState<DesktopLink | null>(null);
  const [status, setStatus] = useState(CREATING);
  const [creating, setCreating] = useState(true);
  const [copied, setCopied] = useState(false);
  const live = useRef(true);
  const pageOpened = useRef(false);
  const reported = useRef(false);
  const signup = useRef(false);

  const create = useCallback(async () => {
    setCreating(true);
    setStatus(CREATING);
    try {
      const made = await opsRef.current.start();
      if (!live.current) return;
      setLink(made);
      setStatus(WAITING);
      if (made.code && !pageOpened.current) {
        pageOpened.current = true;
        opsRef.current.openPage(approvalPageUrl(made.code));
      }
    } catch (e) {
      if (live.current) setStatus(linkFailure(e));
    } finally {
      if (live.current) setCreating(false);
    }
  }, []);

  useEffect(() => {
    live.current = true;
    void create();
    return () => {
      live.current = false;
    };
  }, [create]);

  /** One poll of the current link; `quiet` drops its failure. Other answers for a replaced link or after closing
   *  are dropped. */
  const pollOnce = useCallback(async (of: DesktopLink, quiet: boolean, current: () => boolean) => {
    try {
      const answer = await opsRef.current.poll(of);
      // An approval has signed the desktop in, which closes the screen: it is reported even then.
      if (answer.status === "approved") {
        if (!reported.current) opsRef.current.onLinked(signup.current);
        reported.current = true;
        return;
      }
      if (current() && answer.status === "pending") setStatus(WAITING);
    } catch (e) {
      if (!quiet && current()) setStatus(linkFailure(e));
    }
  }, []);

  const linkRef = useRef(link);
  linkRef.current = link;
  useEffect(() => {
    if (!link?.code || !link.secret) return;
    let on = true;
    const current = () => on && live.current && linkRef.current === link;
    void pollOnce(link, true, current);
    const every = setInterval(() => void pollOnce(link, false, current), POLL_MS);
    return () => {
      on = false;
      clearInterval(every);
    };
  }, [link, pollOnce]);

  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(t);
  }, [copied]);

  const code = link?.code || null;
  const open = (withCode: boolean) => {
    if (!link || !code) return;
    if (!withCode) signup.current = true;
    opsRef.current.openPage(approvalPageUrl(withCode ? code : null));
    void pollOnce(link, true, () => live.current && linkRef.current === link);
  };

  return {
    code,
    status,
    creating,
    copied,
    copy: async () => {
      if (code && (await copyText(code)) && live.current) setCopied(true);
    },
    regenerate: () => void create(),
    linkAccount: () => open(true),
    createAccount: () => open(false),
  };
}
