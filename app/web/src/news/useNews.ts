// The root's news: fetched at start, every 30 minutes and on focus after a quiet spell, re-read on every
// change and every minute while the page shows, so an item whose window closed leaves without a fetch.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { visibleInterval } from "../transport/visibleInterval";
import { useWindowEvent } from "../transport/windowEvents";
import {
  fetchDue,
  fetchNews,
  hideNewsBanner,
  markNewsRead,
  newsState,
  NEWS_EVENT,
  REEVALUATE_MS,
  REFRESH_MS,
  type NewsState,
} from "./news";

export interface NewsApi extends NewsState {
  markRead: (ids: readonly string[]) => void;
  hideBanner: (id: string) => void;
}

export function useNewsRoot(signedIn: boolean): NewsApi {
  const [state, setState] = useState(() => newsState(Date.now(), signedIn));
  const signed = useRef(signedIn);
  signed.current = signedIn;
  const current = useRef(state);
  current.current = state;
  // A re-read that finds what was there changes no state, so the root and all under it do not render
  // again every minute for nothing.
  const reread = useCallback(() => {
    const now = newsState(Date.now(), signed.current);
    if (JSON.stringify(now) !== JSON.stringify(current.current)) setState((current.current = now));
  }, []);
  useWindowEvent(NEWS_EVENT, reread);
  useEffect(reread, [signedIn, reread]);

  useEffect(() => {
    const fetchIfDue = () => {
      if (fetchDue()) void fetchNews();
    };
    fetchIfDue();
    const refresh = setInterval(() => void fetchNews(), REFRESH_MS);
    const stopRereads = visibleInterval(reread, REEVALUATE_MS);
    window.addEventListener("focus", fetchIfDue);
    return () => {
      clearInterval(refresh);
      stopRereads();
      window.removeEventListener("focus", fetchIfDue);
    };
  }, [reread]);

  return useMemo(() => ({ ...state, markRead: markNewsRead, hideBanner: hideNewsBanner }), [state]);
}
