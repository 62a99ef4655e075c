// What the panel shows of one series: its plan (asked for on opening) with the new chapters placed, the plan's
// state while it is missing, and its volume covers; nothing is kept once another series opens.
import { useEffect, useMemo, useState } from "react";
import { fetchVolumeCovers } from "../catalog/covers";
import type { CatalogueApi } from "../catalog/useCatalogue";
import type { CatalogueSeries } from "../catalog/types";
import type { Item } from "./items";
import { chapterGroups, cleanPlan, withNewChapters } from "./planModel";
import { useWindowEvent } from "../transport/windowEvents";

export type PlanStatus = "" | "loading" | "error" | "limit";

export function useSeriesData(item: Item, catalogue: Pick<CatalogueApi, "withPlan" | "planState">) {
  const [series, setSeries] = useState<CatalogueSeries>(item.s);
  const [status, setStatus] = useState<PlanStatus>(Array.isArray(item.s.volumePlan) ? "" : "loading");
  const [covers, setCovers] = useState<Record<string, string>>({});
  useEffect(() => {
    let live = true;
    setSeries(item.s);
    setCovers({});
    void catalogue
      .withPlan(item.s)
      .then((s) => {
        if (!live) return;
        setSeries(s);
        setStatus(Array.isArray(s.volumePlan) ? "" : catalogue.planState(s) || "error");
      })
      .catch(() => live && setStatus("error"));
    void fetchVolumeCovers(item.s).then((c) => live && setCovers(c));
    return () => {
      live = false;
    };
  }, [item.s, catalogue]);

  // A correction the user saved redraws the plan in place, without going back to "loading".
  const [corrected, setCorrected] = useState(0);
  useWindowEvent("pagelin:planoverride", () => setCorrected((n) => n + 1));
  useEffect(() => {
    if (!corrected) return;
    let live = true;
    void catalogue.withPlan(item.s).then((s) => live && setSeries(s));
    return () => {
      live = false;
    };
  }, [corrected, item.s, catalogue]);

  return useMemo(() => {
    const pending = (Array.isArray(series.pendingVolumes) ? series.pendingVolumes : [])
      .map((p) => p?.n)
      .filter((n): n is number => typeof n === "number" && Number.isFinite(n));
    const { plan, fresh } = withNewChapters(
      cleanPlan(series.volumePlan),
      Array.isArray(series.newChapters) ? series.newChapters : [],
      item.status,
      pending.length,
    );
    // A pending volume the plan now holds chapters for (a saved correction) is pending no more.
    const open = pending.filter((n) => !plan.some((v) => v.n === n));
    return { series, status, covers, plan, fresh, pending: open, groups: chapterGroups(plan, fresh) };
  }, [series, status, covers, item.status]);
}
