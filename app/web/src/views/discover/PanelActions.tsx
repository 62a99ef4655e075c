// The panel's actions: the library series or the whole-series download, favourite, follow, a fix, and the
// download requests of the tabs (one per button at a time, the owned question first).
import { useCallback, useEffect, useRef, useState } from "react";
import { titleKeyOf } from "../../library/titleKey";
import type { DisplayedSeries } from "../../library/types";
import { buildRequest } from "../../discover/downloadRequest";
import { discover, useDiscoverState } from "../../discover/discoverState";
import type { Item } from "../../discover/items";
import { copyNamesText, ownedQuestion, type Pick } from "../../discover/planModel";
import { redownloadNamesCommand } from "../../api/suwayomi";
import { downloadSize, sizeText, wholeSeriesTexts } from "../../discover/seriesText";
import type { useSeriesData } from "../../discover/useSeriesData";
import {
  useCollections,
  useDiscoverQueue,
  useFrame,
  useLibraryRoot,
  useNav,
  useReleases,
} from "../../frameState/context";
import { viewDef } from "../../frameState/viewCatalogue";
import { useFollows } from "../../releases/follows";
import { organizeCandidates } from "../../api/organize";
import { organizeSeriesFolder } from "../../organize/useOrganize";
import { CollectionsMenu, StatusMenu } from "../shared/SeriesMenus";
import { askRequests } from "../../contrib/ask";
import { OpenOn } from "./OpenOn";

/** Whether the library's organiser lists this series as one whose loose chapters can become volumes. */
function useCanOrganize(libSeries: DisplayedSeries | null, roots: readonly string[]): boolean {
  const [can, setCan] = useState(false);
  const key = libSeries ? titleKeyOf(libSeries.title) : "";
  useEffect(() => {
    setCan(false);
    if (!key) return;
    let live = true;
    void Promise.all(roots.map((r) => organizeCandidates(r).catch(() => [])))
      .then((lists) => live && setCan(lists.flat().some((c) => !c.organized && titleKeyOf(c.title) === key)))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [key, roots]);
  return can;
}

type Data = ReturnType<typeof useSeriesData>;
const NONE = { volumes: [] as number[], chapters: [] as number[] };
const NO_ROOTS: string[] = [];

export function usePanelDownloads(item: Item, data: Data) {
  const port = useDiscoverQueue();
  const { askConfirm } = useFrame();
  const { library } = useLibraryRoot();
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const running = useRef(new Set<string>());
  const [queued, setQueued] = useState(false);
  const [owned, setOwned] = useState(NONE);
  const libSeries = library.series.find((s) => s.path && titleKeyOf(s.title) === item.titleKey) ?? null;
  const inLibrary = !!libSeries;
  useEffect(() => {
    setOwned(NONE);
    setQueued(false);
    if (!port || !inLibrary) return;
    let live = true;
    void port
      .owned(item.s)
      .then((o) => live && setOwned(o))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [port, item.s, inLibrary]);

  // The names the owned parts' copies would get, from the library folder's own naming.
  const copyNames = useCallback(
    async (pick: Pick): Promise<string[]> => {
      const path = libSeries?.path;
      if (!port || !path) return [];
      const cut = path.replace(/\/+$/, "");
      const at = cut.lastIndexOf("/");
      const have = "volumes" in pick ? owned.volumes : owned.chapters;
      const { format, nameTemplate } = port.defaults();
      const names = await redownloadNamesCommand({
        libraryRoot: cut.slice(0, at) || "/",
        seriesName: cut.slice(at + 1),
        volumes: "volumes" in pick ? pick.volumes.filter((v) => have.includes(v)) : [],
        chapters: "chapters" in pick ? pick.chapters.filter((c) => have.includes(c)) : [],
        format,
        nameTemplate,
        volumesInRoot: false,
      }).catch(() => null);
      return names ? [...names.volumes, ...names.chapters] : [];
    },
    [port, libSeries, owned],
  );

  const download = useCallback(
    async (pick: Pick | null, key: string, raw = false, counted = false) => {
      if (!port || running.current.has(key)) return;
      running.current.add(key);
      setBusy(new Set(running.current));
      try {
        let chosen = pick;
        let force = false;
        const q = pick && ownedQuestion(pick, "volumes" in pick ? owned.volumes : owned.chapters);
        if (pick && q) {
          const names = await copyNames(pick);
          const answer = await askConfirm({
            detail: copyNamesText(names) || undefined,
            eyebrow: "Already downloaded",
            title: q.title,
            body: q.body,
            checkbox: q.box ? { label: q.box } : undefined,
            okLabel: "Download",
          });
          const ok = typeof answer === "object" && answer ? answer.confirmed : !!answer;
          if (!ok) return;
          const ticked = typeof answer === "object" && !!answer?.checked;
          if (!q.box || ticked) force = true;
          else {
            const have = "volumes" in pick ? owned.volumes : owned.chapters;
            chosen =
              "volumes" in pick
                ? { volumes: pick.volumes.filter((v) => !have.includes(v)) }
                : { chapters: pick.chapters.filter((c) => !have.includes(c)) };
          }
        }
        const { format, nameTemplate } = port.defaults();
        const request = buildRequest(
          data.series,
          item.title,
          data.plan,
          chosen,
          { libraryRoot: port.libraryRoot(), format, nameTemplate },
          { raw, force, counted },
        );
        if ((await port.request(request)) && !pick) setQueued(true);
      } finally {
        running.current.delete(key);
        setBusy(new Set(running.current));
      }
    },
    [port, owned, askConfirm, data.series, data.plan, item.title, copyNames],
  );

  const whole = useCallback(async () => {
    if (!port) return;
    const t = wholeSeriesTexts(item.title, data.plan.length, downloadSize(data.series), port.defaults().format);
    const answer = await askConfirm({
      ...t,
      volumes: data.plan.map((v) => ({ n: v.n, chapters: v.chapters, sizeBytes: v.sizeBytes ?? 0 })),
    });
    if (!answer) return;
    const vols = typeof answer === "object" && Array.isArray(answer.volumes) ? answer.volumes : null;
    if (typeof answer === "object" && !answer.confirmed) return;
    await download(vols && vols.length > 0 ? { volumes: vols } : null, "whole", false, true);
  }, [port, askConfirm, item.title, data.plan, data.series, download]);

  return { available: !!port, items: port?.items ?? [], owned, busy, queued, download, whole, titleKeyOf };
}

type Downloads = ReturnType<typeof usePanelDownloads>;

export function PanelActions({
  item,
  data,
  dl,
  libSeries,
}: {
  item: Item;
  data: Data;
  dl: Downloads;
  libSeries: DisplayedSeries | null;
}) {
  const { showSeries, library } = useLibraryRoot();
  const { openView } = useNav();
  const releases = useReleases();
  const collections = useCollections();
  const canOrganize = useCanOrganize(libSeries, library.folders?.roots ?? NO_ROOTS);
  const st = useDiscoverState();
  const following = useFollows();
  const fav = !!item.id && st.favorites.includes(item.id);
  const ongoing = item.status.toLowerCase() === "ongoing";
  const followed = !!item.id && following.includes(item.id);
  const size = downloadSize(data.series);
  const bell = followed
    ? releases.on
      ? "Following — click to stop"
      : "Following — turn on Panel Drift in Plugins to get alerts"
    : "Follow for new-chapter alerts";
  return (
    <div className="pln-dpanel-actions">
      {libSeries ? (
        <>
          <button type="button" className="pln-btn pln-btn-accent" onClick={() => showSeries(libSeries, "series")}>
            Open in library
          </button>
          {canOrganize && libSeries.path && (
            <button
              type="button"
              className="pln-btn"
              onClick={() => {
                organizeSeriesFolder(libSeries.title, libSeries.path!);
                openView("organize");
              }}
            >
              Organize
            </button>
          )}
        </>
      ) : (
        <button
          type="button"
          className="pln-btn pln-btn-accent"
          disabled={!dl.available || dl.busy.has("whole")}
          title={dl.available ? undefined : "Downloads aren't available here."}
          onClick={() => (dl.queued ? openView("downloads") : void dl.whole())}
        >
          {dl.busy.has("whole")
            ? "Starting download…"
            : dl.queued
              ? "Downloading — see Downloads"
              : `Download and Organize${size > 0 ? ` · ${sizeText(size)}` : ""}`}
        </button>
      )}
      {item.id && (
        <button
          type="button"
          className={`pln-btn pln-tb-square${fav ? " pln-on" : ""}`}
          aria-label={fav ? "Remove from favorites" : "Add to favorites"}
          title={fav ? "Remove from favorites" : "Add to favorites"}
          aria-pressed={fav}
          onClick={() => discover.toggleFavorite(item.id)}
        >
          {fav ? "♥" : "♡"}
        </button>
      )}
      {item.id && collections && (
        <>
          <StatusMenu api={collections} catalogId={item.id} />
          <CollectionsMenu api={collections} catalogId={item.id} />
        </>
      )}
      {ongoing && item.id && !libSeries && (
        <button
          type="button"
          className={`pln-btn${followed ? " pln-on" : ""}`}
          aria-label={bell}
          title={bell}
          aria-pressed={followed}
          onClick={() => releases.toggleFollow(item.id, item.title)}
        >
          {followed ? "Following" : "Follow"}
        </button>
      )}
      {ongoing && libSeries && (
        <span
          className="pln-dpanel-dim"
          title="It's in your library, so it's followed for new chapters without pressing Follow."
        >
          Following automatically
        </span>
      )}
      {viewDef("requests") && (
        <button
          type="button"
          className="pln-btn pln-btn-ghost"
          onClick={() => {
            askRequests(item.id ? { fix: item.id } : { tab: "contribute" });
            openView("requests");
          }}
        >
          Suggest a fix
        </button>
      )}
      <OpenOn item={item} />
    </div>
  );
}
