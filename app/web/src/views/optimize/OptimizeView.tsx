// The Optimize page: what to optimise (step 1), then settings, estimate, run and results (step 2). Everything
// that outlives the page belongs to the Optimize state; the page keeps only its search, sort, ticks and
// open dialogs.
import { useCallback, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { openFolder } from "../../api/shell";
import { InfoTip } from "../../controls/InfoTip";
import { NoticeLine } from "../../controls/NoticeLine";
import { PageHeader } from "../../controls/PageHeader";
import { useLibraryRoot, useOptimize } from "../../frameState/context";
import { OutsideLibrary } from "../shared/OutsideLibrary";
import { BatchCard, EstimateCard, estimateOf, NowCard, ResultCard, UnitChoice } from "./Cards";
import {
  libraryRows,
  readSort,
  shownRows,
  storeSortDir,
  storeSortKey,
  type LibraryRow,
  type SortDir,
  type SortKey,
} from "./libraryRows";
import { progressPercent, RunBar, type RunChoice } from "./RunBar";
import { RunHistory } from "./RunHistory";
import { SettingsPanel } from "./SettingsPanel";
import { SourcePanel } from "./SourcePanel";
import "./optimize.css";

const openPath = (path: string) => void openFolder(path);

export default function OptimizeView() {
  const { library, covers } = useLibraryRoot();
  const state = useOptimize();
  const s = useSyncExternalStore(state.subscribe, state.get);
  const busy = s.running || s.queue.running;

  const [search, setSearch] = useState("");
  const [sort, setSort] = useState(readSort);
  const [ticked, setTicked] = useState<ReadonlySet<string>>(() => new Set());
  const [unitOpen, setUnitOpen] = useState(false);
  const [historyOpen, setHistoryOpen] = useState(false);
  const closeHistory = useCallback(() => setHistoryOpen(false), []);

  const rows = useMemo(() => libraryRows(library.source, covers, s.sizes), [library.source, covers, s.sizes]);
  const shown = useMemo(
    () => shownRows(rows, search, sort.key, sort.dir, s.sizesLoading),
    [rows, search, sort, s.sizesLoading],
  );

  // Ticks of series that left the library go with them.
  useEffect(() => {
    setTicked((t) => {
      const here = new Set(rows.map((r) => r.path));
      const kept = [...t].filter((p) => here.has(p));
      return kept.length === t.size ? t : new Set(kept);
    });
  }, [rows]);
  useEffect(() => setUnitOpen(false), [s.optPath]);

  // A folder just added as a library is chosen once the library lists it: as its series when it is one.
  const [adopting, setAdopting] = useState("");
  useEffect(() => {
    if (!adopting) return;
    setAdopting("");
    if (library.source.some((r) => r.path === adopting)) state.chooseOptimizeCandidate({ path: adopting });
    else void state.takeOptimizeFolder(adopting);
    // Once per added folder, with the library of that draw.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [adopting]);

  const setTicks = useCallback(
    (next: Set<string>) => {
      setTicked(next);
      if (next.size !== 1) return;
      const only = rows.find((r) => next.has(r.path));
      if (only) state.chooseOptimizeCandidate({ path: only.dir });
    },
    [rows, state],
  );
  const toggle = (r: LibraryRow) => {
    if (busy) return;
    const next = new Set(ticked);
    if (!next.delete(r.path)) next.add(r.path);
    setTicks(next);
  };

  const setSortKey = (key: SortKey) => {
    storeSortKey(key);
    setSort((o) => ({ ...o, key }));
  };
  const toggleSortDir = () => {
    const dir: SortDir = sort.dir === "asc" ? "desc" : "asc";
    storeSortDir(dir);
    setSort((o) => ({ ...o, dir }));
  };

  const { shown: estimate } = estimateOf(s);
  const picked = s.pickedUnits;
  let choice: RunChoice;
  if (ticked.size > 1 || (ticked.size === 1 && picked.size === 0 && !unitOpen)) {
    const list = rows.filter((r) => ticked.has(r.path));
    choice = {
      label: `Optimize selected (${ticked.size})`,
      disabled: false,
      run: () => void state.runOptimizeSelected(list),
    };
  } else if (unitOpen && picked.size === 0) {
    choice = { label: "Pick volumes to optimize", disabled: true, run: () => {} };
  } else {
    choice = {
      label:
        s.result?.cancelled || s.error
          ? "Resume optimize"
          : picked.size > 0
            ? `Optimize ${picked.size} selected`
            : "Optimize images",
      disabled: !s.optPath,
      run: () => void state.runOptimize(),
    };
  }

  const chip = s.queue.running
    ? `${s.queue.index}/${s.queue.total}`
    : s.running
      ? `${progressPercent(s.progress)}%`
      : s.result
        ? s.result.cancelled
          ? "stopped"
          : "done"
        : "";
  const showUnits = ticked.size <= 1 && !!s.optPath && (s.units.length > 1 || s.unitsLoading);

  return (
    <div className="pln-view pln-opt">
      <PageHeader
        title="Optimize"
        subtitle="Shrink volumes by re-encoding their pages, with a preview before anything changes and an undo afterwards."
      />
      {s.refused && (
        <OutsideLibrary
          folder={s.refused}
          onAdd={() => {
            const folder = s.refused;
            state.clearRefused();
            void library.folders
              .addLibraryFolder(folder, null, null, { stay: true })
              .then((added) => added && setAdopting(folder));
          }}
          onDismiss={() => state.clearRefused()}
        />
      )}
      <div className="pln-opt-panels">
        <SourcePanel
          s={s}
          busy={busy}
          rows={rows}
          shown={shown}
          ticked={ticked}
          search={search}
          setSearch={setSearch}
          sortKey={sort.key}
          sortDir={sort.dir}
          setSortKey={setSortKey}
          toggleSortDir={toggleSortDir}
          toggle={toggle}
          tickAll={() => !busy && setTicks(new Set([...ticked, ...shown.map((r) => r.path)]))}
          clearTicks={() => !busy && setTicked(new Set())}
          onBrowse={() => void state.chooseOptimizeFolder()}
          onCandidate={(path) => !s.queue.running && state.chooseOptimizeCandidate({ path })}
          onRunAll={() => void state.runOptimizeAll()}
          onCancelQueue={() => state.cancelQueue()}
          openFolder={openPath}
        />
        <section className="pln-opt-panel" aria-labelledby="opt-step2">
          <div className="pln-opt-eyebrow">STEP 2</div>
          <div className="pln-opt-panel-head">
            <div>
              <h2 id="opt-step2">Settings &amp; run</h2>
              <InfoTip label="How Optimize works" title="What Optimize does">
                Converts loose image pages or CBZ/ZIP archives to WebP or AVIF, resizes them and sets their quality.
                Originals stay untouched; optimized archives are rebuilt as CBZ in optimized … ({s.format}).
              </InfoTip>
            </div>
            {chip && <span className="pln-opt-chip">{chip}</span>}
            <button
              type="button"
              className="pln-btn pln-small"
              title="Recent optimize operations"
              onClick={() => setHistoryOpen(true)}
            >
              History
            </button>
          </div>
          <div className="pln-opt-cards">
            <NowCard s={s} />
            <EstimateCard s={s} />
          </div>
          <SettingsPanel state={state} s={s} busy={busy} />
          {showUnits && <UnitChoice state={state} s={s} open={unitOpen} setOpen={setUnitOpen} busy={busy} />}
          {s.error && (
            <NoticeLine tone="danger">
              <span className="pln-opt-error">{s.error}</span>
            </NoticeLine>
          )}
          {s.result && !busy && <ResultCard state={state} r={s.result} openFolder={openPath} />}
          {s.batch && !busy && <BatchCard b={s.batch} />}
          <RunBar
            s={s}
            estimate={estimate}
            choice={choice}
            onStop={() => state.stopOptimize()}
            onCancelQueue={() => state.cancelQueue()}
          />
        </section>
      </div>
      {historyOpen && (
        <RunHistory history={s.history} onUndo={(run) => void state.undoOptimizeHistory(run)} onClose={closeHistory} />
      )}
    </div>
  );
}
