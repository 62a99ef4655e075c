// The rail's busy marks: a spinner on Optimize, Pages and Flows while their work runs.
import { useMemo } from "react";
import { useJobQueue } from "../../jobs/jobQueue";

export function useRailMarks(optimizeBusy: boolean, flowsBusy: boolean) {
  const jobs = useJobQueue();
  return useMemo(
    () => ({
      optimize: { spinning: optimizeBusy || jobs.some((j) => j.kind === "optimize") },
      pages: { spinning: jobs.some((j) => j.kind === "page_edit"), spinTitle: "Saving page edits" },
      flows: { spinning: flowsBusy, spinTitle: "A flow is running" },
    }),
    [optimizeBusy, jobs, flowsBusy],
  );
}
