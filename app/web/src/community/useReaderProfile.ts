// Another reader's profile as a view holds it: loading, missing (404), failed or shown, with the follow
// answer applied in place and a fetch again when a locked profile became a friendship or one ended.
import { useCallback, useEffect, useRef, useState } from "react";
import { fetchReader, profileErrorText, ProfileUnavailable } from "../profiles/service";
import type { FollowCounts, ReaderProfile, Relation } from "../profiles/types";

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
    fetchReader(name).then(
      (profile) => n === ask.current && setState({ kind: "shown", profile }),
      (e) =>
        n === ask.current &&
        setState(
          e instanceof ProfileUnavailable ? { kind: "missing" } : { kind: "failed", error: profileErrorText(e) },
        ),
    );
  }, [name]);
  // A different reader, or a different user looking (relation and locks depend on who asks).
  useEffect(() => {
    load();
    // An answer that comes after the reader or the user changed is dropped.
    return () => void (ask.current += 1);
  }, [load, userId]);

  const applyFollow = useCallback(
    (relation: Relation, counts: FollowCounts) => {
      if (state.kind !== "shown") return;
      const before = state.profile;
      if ((before.locked && relation.friends) || (before.relation.friends && !relation.friends)) return load();
      setState({ kind: "shown", profile: { ...before, relation, follows: counts } });
    },
    [state, load],
  );
  return { state, reload: load, applyFollow };
}
