// The ports one feature hands another at the root. Each feature's root hook takes its inputs in its own terms;
// these are the few things that cross between features, made once by the frame (`shell/useFeatureRoots.ts`)
// and read at call time, so that a feature made earlier can reach one made after it.
import type { CatalogueDownloads } from "../catalog/useCatalogue";
import type { CatalogueSeries, UpdatesFeed } from "../catalog/types";
import type { EngineInputs } from "../flows/engine";
import type { TrackerDownloads } from "../releases/useReleaseTracker";

/** The catalogue as the download queue and the remote read it: its list and feed as they are now. */
export interface CataloguePort {
  list: () => CatalogueSeries[];
  feed: () => UpdatesFeed;
  /** When a catalogue series last had new chapters. */
  updatedAt: (id: string) => string | undefined;
  /** Whether that was within the feed's window. */
  updatedRecently: (id: string) => boolean;
}

/** The download queue as the catalogue reaches it: the queue is made after the catalogue, from its list. */
export type QueuePort = CatalogueDownloads;

/** The format and file-name template Organize sets, as new downloads take them. */
export interface DownloadDefaults {
  format: string;
  nameTemplate: string | null;
}

/** The download queue as a flow's download step hands it a series. */
export type FlowDownloads = EngineInputs["downloads"];

/** The download queue as the release tracker queues an entry's new chapters. */
export type ReleaseDownloads = TrackerDownloads;

/** The openers one feature hands another; each shows its view only where this build offers it. */
export interface OpenPorts {
  openView: (id: string) => void;
  openDownloads: () => void;
  /** Discover, once it is built; until then the caller's toast alone answers. */
  openDiscover: () => void;
  /** The user's own profile. */
  openProfile: () => void;
  /** The Rankings dialog on a board (chapters by default). */
  openRankings: (board?: string) => void;
  openAddLibrary: () => void;
}

/** The profile's overlay card as the community hooks open and close it (notices open it too). */
export interface ProfileCardPort {
  readerCard: string | null;
  setReaderCard: (name: string | null) => void;
}
