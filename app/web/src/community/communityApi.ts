// What the community overlays offer the root and the views: the reader card, the user page, the follow lists.
import type { FollowListName } from "../profiles/types";

export interface FollowListTarget {
  /** Whose lists: null for the user's own. */
  owner: string | null;
  list: FollowListName;
}

export interface ReaderContext {
  signedIn: boolean;
  userId: string | null;
  showSignIn: () => void;
  coverOf: (id: string | null, title: string) => string;
  onOpenSeries?: (id: string) => void;
  onOpenList: (name: string, list: FollowListName) => void;
  /** Whether a name is the user's own (no follow button on it). */
  isOwn?: (name: string) => boolean;
}

export interface UserPage {
  name: string;
  /** The view it was opened from; null when there is none to go back to. */
  from: string | null;
}

export interface CommunityApi {
  /** Opens another reader's profile as a card over the view. */
  openReader: (name: string) => void;
  /** Opens another reader's full-page profile; the user's own name opens the own Profile view. */
  openReaderPage: (name: string) => void;
  openFollowList: (target: FollowListTarget) => void;
  /** Leaves the `user` page for the view it came from. */
  leaveReaderPage: () => void;
  userPage: UserPage | null;
  /** Opens the Rankings dialog on a board; absent until a build offers it. */
  openRankings?: (board?: string) => void;
  /** What a profile needs from the root: the account, covers, Discover and the follow lists. */
  readerContext: ReaderContext;
}
