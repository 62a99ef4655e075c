// The rail's marks: a spinner on Optimize, Pages and Flows while their work runs, the live dot on Share while
// other devices can find this one, and the number of downloads queued or running on Downloads.
import { useMemo } from "react";
import { useJobQueue } from "../../jobs/jobQueue";

export function useRailMarks(optimizeBusy: boolean, flowsBusy: boolean, shareOn: boolean, downloads = 0) {
  const jobs = useJobQueue();
  return useMemo(
    () => ({
      optimize: { spinning: optimizeBusy || jobs.some((j) => j.kind === "optimize") },
      pages: { spinning: jobs.some((j) => j.kind === "page_edit"), spinTitle: "Saving page edits" },
      flows: { spinning: flowsBusy, spinTitle: "A flow is running" },
      share: { live: shareOn },
      downloads: { badge: downloads },
    }),
    [optimizeBusy, jobs, flowsBusy, shareOn, downloads],
  );
}
