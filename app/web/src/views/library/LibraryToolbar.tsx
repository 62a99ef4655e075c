// The library's toolbar: search with recent searches, filters, sort, reverse and layout.
import { FilterChip, FilterGroup, FiltersPopover } from "../../controls/FiltersPopover";
import { ReverseSortToggle } from "../../controls/ReverseSortToggle";
import { useCompactToolbar } from "../../browse/useCompactToolbar";
import type { StickyToolbar } from "../../browse/useStickyToolbar";
import { ViewModeSwitch } from "../../controls/ViewModeSwitch";
import { DropdownSelect } from "../../controls/DropdownSelect";
import { sortLabels, SORT_LABELS, type ReadingFilter, type SortKey, type ViewMode } from "../../browse/libraryModel";
import type { LibraryState } from "../../browse/useLibraryState";
import { SearchWithRecent } from "../shared/SearchWithRecent";

const READING_CHIPS: [ReadingFilter, string, string | undefined][] = [
  ["all", "All", undefined],
  ["progress", "Reading", "▶"],
  ["unread", "Unread", undefined],
  ["completed", "Finished", "✓"],
  ["excluded", "Excluded", "⊘"],
];

const MODES: [ViewMode, string, string][] = [
  ["grid", "Grid view", "▦"],
  ["list", "List view · one column", "☰"],
  ["list2", "List view · two columns", "◫"],
];

export function LibraryToolbar({
  st,
  shownCount,
  sticky,
  overHero,
}: {
  st: LibraryState;
  shownCount: number;
  sticky: StickyToolbar;
  overHero: boolean;
}) {
  const { toolbarRef } = useCompactToolbar();
  const c = st.counts;
  const count: Record<ReadingFilter, number> = {
    all: c.all,
    progress: c.progress,
    unread: c.unread,
    completed: c.completed,
    excluded: c.excluded,
  };
  const active = (st.reading !== "all" ? 1 : 0) + (st.status !== "all" ? 1 : 0) + (st.genre !== "all" ? 1 : 0);
  const [label, reversedLabel] = sortLabels(st.sort);

  return (
    <div
      ref={toolbarRef}
      className="view-toolbar pln-lib-toolbar"
      style={sticky.partStyle("surface")}
      data-over-hero={overHero ? "1" : undefined}
    >
      <SearchWithRecent
        area="library"
        query={st.query}
        setQuery={st.setQuery}
        placeholder="Search series…"
        label="Search series"
        title="Search series"
        id="lib-search-input"
        style={sticky.partStyle("search")}
      />
      <FiltersPopover activeCount={active} resultCount={shownCount} onClearAll={st.clearFilters}>
        <FilterGroup label="Reading">
          {READING_CHIPS.filter(([k]) => k !== "excluded" || c.excluded > 0).map(([k, text, icon]) => (
            <FilterChip key={k} on={st.reading === k} onClick={() => st.setReading(k)} count={count[k]} icon={icon}>
              {text}
            </FilterChip>
          ))}
        </FilterGroup>
        {c.statusOptions.length >= 2 && (
          <FilterGroup label="Status">
            <FilterChip on={st.status === "all"} onClick={() => st.setStatus("all")}>
              Any
            </FilterChip>
            {c.statusOptions.map((o) => (
              <FilterChip
                key={o.value}
                on={st.status === o.value}
                onClick={() => st.setStatus(o.value)}
                count={o.count}
                icon={o.value.toLowerCase() === "ongoing" ? "●" : undefined}
              >
                {o.value}
              </FilterChip>
            ))}
          </FilterGroup>
        )}
        {c.genreOptions.length >= 2 && (
          <FilterGroup label="Genre">
            <FilterChip on={st.genre === "all"} onClick={() => st.setGenre("all")}>
              Any
            </FilterChip>
            {c.genreOptions.map((o) => (
              <FilterChip key={o.value} on={st.genre === o.value} onClick={() => st.setGenre(o.value)} count={o.count}>
                {o.value}
              </FilterChip>
            ))}
          </FilterGroup>
        )}
      </FiltersPopover>
      <DropdownSelect
        value={st.sort}
        ariaLabel="Sort series by"
        placeholder={`Sort: ${st.reversed ? reversedLabel : label}`}
        size="sm"
        options={(Object.keys(SORT_LABELS) as SortKey[]).map((k) => ({
          value: k,
          label: `Sort: ${SORT_LABELS[k][k === st.sort && st.reversed ? 1 : 0]}`,
        }))}
        onChange={(v) => st.setSort(v as SortKey)}
      />
      <ReverseSortToggle
        reversed={st.reversed}
        onToggle={() => st.setReversed(!st.reversed)}
        label={label}
        reversedLabel={reversedLabel}
      />
      <ViewModeSwitch modes={MODES} value={st.viewMode} onChange={st.setViewMode} />
      <span className="pln-library-count" aria-live="polite">
        {shownCount} series
      </span>
    </div>
  );
}
