// The own profile as the root holds it. Until the profile layer is in the root, nothing is held.
import { useRoot } from "../../frameState/context";
import type { OwnDisplay, ProfileState } from "../../profiles/profileState";

export function useOwnProfile(): { profile: ProfileState | null; display: OwnDisplay | null } {
  const root = useRoot() as ReturnType<typeof useRoot> & {
    profile?: ProfileState | null;
    ownDisplay?: OwnDisplay | null;
  };
  return { profile: root.profile ?? null, display: root.ownDisplay ?? null };
}
