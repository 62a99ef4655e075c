// The signed-in user's contributions as the view needs them (whether the user reviews, first of all), and the
// review queue with its decisions.
import { useCallback, useEffect, useState } from "react";
import { myContributions, reviewContribution, reviewQueue, type Contribution, type MyContributions } from "./client";

export const QUEUE_FAILED = "Could not load the queue.";
export const REVIEW_FAILED = "Could not save the review.";

export function useMyContributions(userId: string | null) {
  const [mine, setMine] = useState<MyContributions | null>(null);
  const reload = useCallback(() => {
    if (!userId) return setMine(null);
    void myContributions().then(setMine, () => {});
  }, [userId]);
  useEffect(reload, [reload]);
  return { mine, reload };
}

export function useReviewQueue(onReviewed: () => void) {
  const [items, setItems] = useState<Contribution[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    reviewQueue().then(
      (q) => live && setItems(q),
      () => live && setError(QUEUE_FAILED),
    );
    return () => {
      live = false;
    };
  }, []);

  /** Null when saved (the item leaves the queue), else the sentence to show. */
  const review = useCallback(
    async (id: string, r: Parameters<typeof reviewContribution>[1]): Promise<string | null> => {
      try {
        await reviewContribution(id, r);
      } catch {
        return REVIEW_FAILED;
      }
      setItems((list) => list?.filter((c) => c.id !== id) ?? null);
      onReviewed();
      return null;
    },
    [onReviewed],
  );
  return { items, error, review };
}
