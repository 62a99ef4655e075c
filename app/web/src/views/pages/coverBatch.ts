// The batch form of the cover dialog: MangaDex's covers into several volumes of one series, one at a time.
import type { CoverRequest, PageEditResult, VolumeCoverInfo } from "../../api/pageEdit";
import type { CoverTarget } from "../../frameState/context";
import type { BatchCounts } from "../../pageEdit/pagesText";

export interface BatchDeps {
  resolve: (seriesName: string, volCount: number, vols: number[]) => Promise<[number, string][]>;
  info: (path: string, indices: number[]) => Promise<VolumeCoverInfo | null>;
  setCover: (req: CoverRequest) => Promise<PageEditResult | null>;
  /** Moves the reading progress along with one result; answers whether a record changed. */
  remap: (result: PageEditResult) => boolean;
}

export interface BatchRun extends BatchCounts {
  /** Undo ids of the covers that went in, in the order they went in. */
  undoIds: string[];
  progressChanged: boolean;
}

export async function runCoverBatch(targets: readonly CoverTarget[], deps: BatchDeps): Promise<BatchRun> {
  const run: BatchRun = { added: 0, had: 0, notFound: 0, failed: 0, undoIds: [], progressChanged: false };
  if (targets.length === 0) return run;
  const first = targets[0];
  const found = await deps
    .resolve(
      first.seriesTitle,
      first.volCount,
      targets.map((t) => t.n),
    )
    .catch((): [number, string][] => []);
  const urls = new Map(found.map(([n, url]) => [Number(n), url]));
  for (const t of targets) {
    try {
      const info = await deps.info(t.path, t.indices);
      if (!info || !info.editable || info.hasCover) {
        run.had++;
        continue;
      }
      const url = urls.get(t.n);
      if (!url) {
        run.notFound++;
        continue;
      }
      const result = await deps.setCover({ path: t.path, indices: t.indices, url, title: t.title });
      if (result?.undoId) {
        run.added++;
        run.undoIds.push(result.undoId);
        if (deps.remap(result)) run.progressChanged = true;
      } else run.failed++;
    } catch {
      run.failed++;
    }
  }
  return run;
}
