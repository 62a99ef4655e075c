// Whether Read Together's service answers, asked each time the panel opens outside a room: while it is away the
// panel says so instead of offering a start, a join or a sign-in that can't work.
import { useEffect, useState } from "react";
import { errorText } from "../transport/errors";
import { unanswered } from "../transport/site";
import { listRooms } from "./rooms";

/** Whether the service gives no answer at all: a refusal or an error status is the service there, saying
 *  something. */
export const roomsAway = (): Promise<boolean> =>
  listRooms().then(
    () => false,
    (e: unknown) => unanswered(errorText(e)),
  );

export function useRoomsAway(asking: boolean): boolean {
  const [away, setAway] = useState(false);
  useEffect(() => {
    if (!asking) return;
    let alive = true;
    void roomsAway().then((a) => alive && setAway(a));
    return () => {
      alive = false;
    };
  }, [asking]);
  return away;
}
