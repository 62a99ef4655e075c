// Stand-in for the profile layer's state until its branch lands: what the own Profile view calls.
import type { OwnProfile, ProfileSettings } from "./records";

export interface ProfileState {
  me: OwnProfile | null;
  error: string;
  reload: () => void;
  updateSettings: (changed: Partial<ProfileSettings>) => Promise<void>;
  setUsername: (name: string) => Promise<void>;
  /** Answers whether the picture is animated. */
  uploadAvatar: (file: File) => Promise<boolean>;
  removeAvatar: () => Promise<void>;
  setMascot: (id: string | null) => Promise<void>;
  uploadBanner: (file: File) => Promise<void>;
  removeBanner: () => Promise<void>;
}

/** What the own profile would publish, computed locally: the card's sections. */
export interface OwnDisplay {
  reading: unknown[];
  collections: unknown[];
  stats: Record<string, unknown>;
  activity: unknown[];
}
