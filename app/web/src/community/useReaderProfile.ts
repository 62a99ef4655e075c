// Another reader's profile as a view holds it: loading, missing (404), failed, locked or shown, with the
// follow answer applied in place and a fetch again when a locked profile became a friendship or one ended.
import { useCallback, useEffect, useRef, useState } from "react";
import type { FollowCounts, ReaderProfile, Relation } from "../profiles/records";
import { getReaderProfile, ProfileHttpError } from "../profiles/requests";
import { isRecord } from "../store/storage";
import { errorText } from "../transport/errors";

export type ReaderProfileState =
  | { kind: "loading" }
  | { kind: "missing" }
  | { kind: "failed"; error: string }
  | { kind: "shown"; profile: ReaderProfile };

export function useReaderProfile(name: string, userId: string | null) {
  const [state, setState] = useState<ReaderProfileState>({ kind: "loading" });
  const ask = useRef(0);
  const load = useCallback(() => {
    const n = ++ask.current;
    setState({ kind: "loading" });
    getReaderProfile(name).then(
      (p) => n === ask.current && setState({ kind: "shown", profile: isRecord(p) ? p : {} }),
      (e) =>
        n === ask.current &&
        setState(
          e instanceof ProfileHttpError && e.status === 404
            ? { kind: "missing" }
            : { kind: "failed", error: errorText(e) },
        ),
    );
  }, [name]);
  // A different reader, or a different user looking (relation and locks depend on who asks).
  useEffect(() => {
    load();
    // An answer that comes after the dialog or the reader changed is dropped.
    return () => void (ask.current += 1);
  }, [load, userId]);

  const applyFollow = useCallback(
    (relation: Relation, counts: FollowCounts | null) => {
      if (state.kind !== "shown") return;
      const before = state.profile;
      const wasFriends = !!before.relation?.friends;
      if ((before.locked && relation.friends) || (wasFriends && !relation.friends)) return load();
      setState({ kind: "shown", profile: { ...before, relation, ...(counts ? { follows: counts } : {}) } });
    },
    [state, load],
  );
  return { state, reload: load, applyFollow };
}
