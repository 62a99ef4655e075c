// What the Organize view needs of the online catalogue: matching a series to a catalogue entry, loading
// its volume plan and downloading missing chapters. The root's catalogue fills it in.
import type { PlanVolume, VolumeCompleteness } from "../api/organize";

export interface CatalogueEntry {
  id?: string;
  title: string;
  titleRomaji?: string;
  altTitles?: string[];
  volumePlan?: PlanVolume[];
}

export interface MissingDownload {
  series: CatalogueEntry;
  partials: VolumeCompleteness[];
  onDisk: VolumeCompleteness[];
  path: string;
}

export interface CatalogueService {
  /** The entry one of whose titles has the title's key; none without a catalogue. */
  match: (title: string) => CatalogueEntry | null;
  /** The entry with its plan when it loads; `limitMessage` when the plan service's daily limit is used up. */
  loadPlan: (entry: CatalogueEntry) => Promise<{ entry: CatalogueEntry; limitMessage?: string }>;
  /** Asks for the plans of these ids in the background. */
  requestPlans: (ids: string[]) => void;
  /** Queues the download of the missing chapters; true when queued. */
  downloadMissing: (request: MissingDownload, quiet: boolean) => Promise<boolean>;
  /** Opens the downloads view. */
  showDownloads: () => void;
}

export const EMPTY_CATALOGUE: CatalogueService = {
  match: () => null,
  loadPlan: async (entry) => ({ entry }),
  requestPlans: () => {},
  downloadMissing: async () => false,
  showDownloads: () => {},
};
