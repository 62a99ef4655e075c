// What a finished organise run wrote, series by series: for its notice and the activity logs.
import type { OrganizeSnapshot } from "./organizeState";

export interface OrganizedSeries {
  title: string;
  volumes: number;
}

/** A queue of series lists each one; a single run is named by its catalogue entry or its folder. */
export function organizedSeries(o: Pick<OrganizeSnapshot, "orgResult" | "orgName" | "override">): OrganizedSeries[] {
  const result = o.orgResult ?? [];
  if (result.length === 0) return [];
  if (result.every((r) => "series" in r)) return result.map((r) => ({ title: r.title, volumes: r.volumes }));
  return [{ title: o.override?.title || o.orgName || "Library", volumes: result.length }];
}
