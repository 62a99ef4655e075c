// The root's news: fetched at start, every 30 minutes and on focus after a quiet spell, re-read on every
// change and every minute, so an item whose window closed leaves without a fetch.
import { useCallback, useEffect, useMemo, useState } from "react";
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
  const [tick, setTick] = useState(0);
  const reread = useCallback(() => setTick((t) => t + 1), []);
  useWindowEvent(NEWS_EVENT, reread);

  useEffect(() => {
    const fetchIfDue = () => {
      if (fetchDue()) void fetchNews();
    };
    fetchIfDue();
    const refresh = setInterval(() => void fetchNews(), REFRESH_MS);
    const evaluate = setInterval(reread, REEVALUATE_MS);
    window.addEventListener("focus", fetchIfDue);
    return () => {
      clearInterval(refresh);
      clearInterval(evaluate);
      window.removeEventListener("focus", fetchIfDue);
    };
  }, [reread]);

  // eslint-disable-next-line react-hooks/exhaustive-deps
  const state = useMemo(() => newsState(Date.now(), signedIn), [signedIn, tick]);
  return useMemo(() => ({ ...state, markRead: markNewsRead, hideBanner: hideNewsBanner }), [state]);
}
