// The steps a flow runs on one series: the tests a condition asks and the actions that call the back end
// (optimize, duplicates, organize, rename, move, copy, metadata and the download through the queue).
import { titleKeyOf } from "../library/titleKey";
import { nonEmpty } from "../store/narrow";
import { loadOptimizeProfiles, type FlowTarget, type Params } from "./model";
import {
  emptyValue,
  numberOr,
  readProcessed,
  text,
  type CatalogEntry,
  type EngineInputs,
  type LogLevel,
} from "./engineRun";
import type { DuplicateGroup, DuplicatePage, FlowServices, StepProgress } from "./services";

/** Characters no folder name may hold on any system the library may be shared with. */
export function sanitizeName(template: string, title: string): string {
  return template
    .split("{title}")
    .join(title)
    .replace(/[\\/:*?"<>|]/g, "")
    .trim();
}

/** The metadata file's document, keys in their fixed order. */
export function metadataDocument(
  entry: Partial<CatalogEntry>,
  targetTitle: string,
  now: Date,
): Record<string, unknown> {
  const pick = (v: unknown) => (emptyValue(v) ? null : v);
  return {
    title: pick(entry.title) ?? targetTitle,
    author: pick(entry.author),
    description: pick(entry.description),
    genres: nonEmpty(entry.genres) ?? nonEmpty(entry.tags) ?? [],
    status: pick(entry.status),
    chapters: entry.chaps ?? entry.chapters ?? null,
    volumes: Array.isArray(entry.volumePlan) ? entry.volumePlan.length : (entry.vols ?? null),
    coverImage: pick(entry.coverImage),
    source: "pagelin-catalog",
    savedAt: now.toISOString(),
  };
}

/** A path as the log shows it: from the series folder on, below its library; else as it is. */
export function libraryRelative(path: string, seriesPath: string): string {
  const series = seriesPath.replace(/[\\/]+$/, "");
  const root = series.slice(0, Math.max(series.lastIndexOf("/"), series.lastIndexOf("\\")));
  if (!root) return path;
  return path.startsWith(`${root}/`) || path.startsWith(`${root}\\`) ? path.slice(root.length + 1) : path;
}

export interface SeriesContext {
  target: FlowTarget;
  path: string;
  flags: { lastDownloadOk?: boolean };
}

/** What a step needs of the engine that runs it. */
export interface StepHost {
  services: FlowServices;
  inputs(): EngineInputs;
  log(line: string, level: LogLevel): void;
  setProgress(label: string, blockType: string): void;
  /** The progress sink for a step of this type. */
  progress(blockType: string): (p: StepProgress) => void;
  /** What a stop calls to cancel the step running now. */
  setCancel(hook: (() => void) | null): void;
  stopped(): boolean;
  sleep(ms: number): Promise<void>;
}

/** The series' folder in the library: by its path, its catalogue id, else its title. */
export function resolvePath(h: StepHost, target: FlowTarget): string {
  const lib = h.inputs().library;
  if (target.path && lib.some((s) => s.path === target.path)) return target.path;
  if (target.catalogId != null) {
    const hit = lib.find((s) => s.catalogId != null && String(s.catalogId) === String(target.catalogId) && s.path);
    if (hit?.path) return hit.path;
  }
  const key = titleKeyOf(target.title);
  return lib.find((s) => titleKeyOf(s.title) === key)?.path ?? "";
}

export function catalogEntry(h: StepHost, target: FlowTarget): CatalogEntry | undefined {
  const key = titleKeyOf(target.title);
  return h
    .inputs()
    .catalog.find(
      (e) => (target.catalogId != null && String(target.catalogId) === String(e.id)) || titleKeyOf(e.title) === key,
    );
}

export async function evaluate(h: StepHost, type: string, params: Params, ctx: SeriesContext): Promise<boolean> {
  const value = numberOr(params.value, 0);
  const orZero = async (p: Promise<number>) => {
    try {
      const n = await p;
      return typeof n === "number" && Number.isFinite(n) ? n : 0;
    } catch {
      return 0;
    }
  };
  switch (type) {
    case "folder_exists":
      return ctx.path !== "";
    case "download_ok":
      return ctx.flags.lastDownloadOk === true;
    case "already_processed": {
      const seen = readProcessed().has(titleKeyOf(ctx.target.title));
      return params.negate === true ? !seen : seen;
    }
    case "count_gt":
      return ctx.path !== "" && (await orZero(h.services.chapterCount(ctx.path))) > value;
    case "size_gt":
      return ctx.path !== "" && (await orZero(h.services.libraryBytes(ctx.path))) > value * 1024 * 1024;
    case "space_lt": {
      const where = ctx.path || h.inputs().downloadRoot;
      return (await orZero(h.services.freeSpace(where))) < value * 1024 * 1024 * 1024;
    }
    default:
      return true;
  }
}

// ---- Actions ---------------------------------------------------------------------------------------

export async function act(h: StepHost, type: string, params: Params, label: string, ctx: SeriesContext): Promise<void> {
  h.setCancel(null);
  const result = await runAction(h, type, params, ctx);
  h.log(`  ✓ ${label}${result ? ` — ${result}` : ""}`, "ok");
}

export async function runAction(h: StepHost, type: string, params: Params, ctx: SeriesContext): Promise<string> {
  if (type === "download") return download(h, ctx);
  if (!ctx.path) throw new Error("The series isn't on disk yet (missing a download step?).");
  const { orgDefaults } = h.inputs();
  const defaultFormat = orgDefaults.orgFormat || "cbz";
  const defaultTemplate = orgDefaults.orgNameTemplate || "";
  const report = h.progress(type);
  switch (type) {
    case "optimize": {
      const profiles = loadOptimizeProfiles();
      const profile = profiles.find((p) => p.id === params.profileId) ?? profiles[0];
      if (!profile) throw new Error("No Optimize profile saved. Create one in Optimize.");
      h.setCancel(() => h.services.cancelOptimize());
      await h.services.optimize(
        {
          path: ctx.path,
          format: profile.format || "webp",
          maxWidth: profile.width,
          maxHeight: profile.height,
          quality: profile.quality,
          grayscale: profile.grayscale,
        },
        report,
      );
      return `optimized (${profile.name || profile.format})`;
    }
    case "dedup":
      return dedup(h, params, ctx, report);
    case "organize": {
      const entry = catalogEntry(h, ctx.target);
      const plan = Array.isArray(entry?.volumePlan) && entry.volumePlan.length > 0 ? entry.volumePlan : null;
      const format = text(params.format) || defaultFormat;
      const nameTemplate = text(params.nameTemplate) || defaultTemplate;
      const volumes = plan
        ? await h.services.organizeByPlan({ path: ctx.path, plan, format, nameTemplate }, report)
        : await h.services.organizeSeries({ path: ctx.path, perVolume: 8, format, nameTemplate }, report);
      return `${volumes.length} volume(s) organized`;
    }
    case "create_cbz": {
      const volumes = await h.services.organizeSeries(
        { path: ctx.path, perVolume: 100000, format: defaultFormat, nameTemplate: defaultTemplate },
        report,
      );
      return `${volumes.length} CBZ created`;
    }
    case "rename": {
      const name = sanitizeName(text(params.template) || "{title}", ctx.target.title);
      if (!name) throw new Error("The resulting name is empty.");
      ctx.path = await h.services.renamePath(ctx.path, name);
      return `renamed → ${name}`;
    }
    case "move": {
      const dest = text(params.dest);
      if (!dest) throw new Error("Missing destination folder.");
      ctx.path = await h.services.movePath(ctx.path, dest);
      return `moved to ${dest}`;
    }
    case "copy": {
      const dest = text(params.dest);
      if (!dest) throw new Error("Missing destination folder.");
      await h.services.copyPath(ctx.path, dest);
      return `copied to ${dest}`;
    }
    case "metadata": {
      const entry = catalogEntry(h, ctx.target) ?? {};
      await h.services.writeMetadata(ctx.path, metadataDocument(entry, ctx.target.title, new Date()));
      return "metadata.json saved";
    }
    default:
      // A step this version does not know (a newer or damaged flow) must not pass for done.
      throw new Error(`Unknown step “${type || "?"}”.`);
  }
}

// Unattended, only byte-identical copies are deleted: look-alikes (pages of one layout whose lettering
// differs hash alike) are listed in the log for a person to judge in Duplicates.
export async function dedup(
  h: StepHost,
  params: Params,
  ctx: SeriesContext,
  report: (p: StepProgress) => void,
): Promise<string> {
  h.setCancel(() => h.services.cancelDedup());
  const exact = params.exact !== false;
  const similar = params.similar !== false;
  const scan = async (modes: { exact: boolean; similar: boolean }) => {
    const found = await h.services.scanDuplicates(
      { path: ctx.path, ...modes, threshold: numberOr(params.threshold, 5) },
      report,
    );
    return Array.isArray(found?.groups) ? found.groups : [];
  };
  const short = (path: string) => libraryRelative(path, ctx.path);
  const where = (p: DuplicatePage) => (p.in_archive ? `${short(p.chapter_path)} › ${p.entry}` : short(p.entry));
  const list = (groups: DuplicateGroup[]) =>
    groups.forEach((g, i) => {
      const pages = Array.isArray(g.pages) ? g.pages : [];
      h.log(`    ≈ ${g.kind === "exact" ? "exact" : "similar"} group ${i + 1}: ${pages.map(where).join(", ")}`, "info");
    });
  if (params.del !== true) {
    const groups = await scan({ exact, similar });
    if (groups.length === 0) return "no duplicates";
    list(groups);
    return `${groups.length} duplicate group(s) (report only)`;
  }

  const results: string[] = [];
  if (exact) {
    const groups = (await scan({ exact: true, similar: false })).filter((g) => g.kind === "exact");
    const selections: { chapterPath: string; entry: string; inArchive: boolean }[] = [];
    const chosen: { group: number; sel: (typeof selections)[number] }[] = [];
    groups.forEach((g, i) => {
      const pages = (Array.isArray(g.pages) ? g.pages : []).filter((p) => p.deletable !== false);
      for (const p of pages.slice(1)) {
        const sel = { chapterPath: p.chapter_path, entry: p.entry, inArchive: p.in_archive };
        selections.push(sel);
        chosen.push({ group: i + 1, sel });
      }
    });
    if (selections.length > 0) {
      const answer = await h.services.deleteDuplicates(selections);
      // Every page removed is on record, with the group that kept its twin, so a run can be reviewed.
      for (const { group, sel } of chosen)
        h.log(
          `    − group ${group}: ${sel.inArchive ? `${short(sel.chapterPath)} › ${sel.entry}` : short(sel.entry)}`,
          "info",
        );
      const deleted = typeof answer?.deleted === "number" ? answer.deleted : selections.length;
      results.push(`${deleted} exact duplicate page(s) deleted`);
    } else if (groups.length > 0) {
      results.push(`${groups.length} exact group(s), nothing deletable`);
    }
  }
  if (similar) {
    const groups = (await scan({ exact: false, similar: true })).filter((g) => g.kind !== "exact");
    list(groups);
    if (groups.length > 0) results.push(`${groups.length} similar group(s) listed, none deleted`);
  }
  return results.length > 0 ? results.join(" · ") : "no duplicates";
}

export async function download(h: StepHost, ctx: SeriesContext): Promise<string> {
  try {
    const entry = catalogEntry(h, ctx.target);
    if (!entry) throw new Error(`"${ctx.target.title}" isn't in the catalog — can't resolve the source.`);
    h.setProgress("Searching sources…", "download");
    const sources = await h.services.sources().catch(() => []);
    if (sources.length === 0) throw new Error("No sources installed in Suwayomi.");
    const preferred = h.inputs().preferredSources.map(String);
    const rank = (id: unknown) => {
      const i = preferred.indexOf(String(id));
      return i < 0 ? preferred.length : i;
    };
    const ordered = sources.map((s, i) => ({ s, i })).sort((a, b) => rank(a.s.id) - rank(b.s.id) || a.i - b.i);
    let match: { id: string | number; title: string } | null = null;
    const key = titleKeyOf(entry.title);
    for (const { s } of ordered) {
      const found = await h.services.search(String(s.id), entry.title).catch(() => []);
      if (found.length > 0) {
        match = found.find((m) => titleKeyOf(m.title) === key) ?? found[0];
        break;
      }
    }
    if (!match) throw new Error(`Couldn't find "${entry.title}" in your sources.`);
    const { downloads, downloadRoot, orgDefaults } = h.inputs();
    const itemId = downloads.enqueue({
      series: entry,
      mangaId: match.id,
      matchTitle: match.title,
      seriesTitle: entry.title,
      libraryRoot: downloadRoot,
      format: orgDefaults.orgFormat || "cbz",
      nameTemplate: orgDefaults.orgNameTemplate || null,
    });
    h.setProgress("Queued for download…", "download");
    for (;;) {
      if (h.stopped()) throw new Error("cancelado");
      const item = h.inputs().downloads.items.find((i) => String(i.id) === String(itemId));
      if (item?.status === "done") {
        ctx.flags.lastDownloadOk = true;
        if (!ctx.path) ctx.path = text(item.result?.series_path);
        return "downloaded";
      }
      if (item?.status === "error") throw new Error(item.error || "descarga falló");
      if (item?.status === "cancelled" || item?.status === "paused") throw new Error("descarga cancelada");
      await h.sleep(600);
    }
  } catch (e) {
    ctx.flags.lastDownloadOk = false;
    throw e;
  }
}
