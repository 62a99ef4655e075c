// Discover's toolbar: the search with its recent searches, the filters and tag rules, the sort with its
// reversal, and grid or list.
import { FilterChip, FilterGroup, FiltersPopover } from "../../controls/FiltersPopover";
import { ReverseSortToggle } from "../../controls/ReverseSortToggle";
import { ViewModeSwitch } from "../../controls/ViewModeSwitch";
import { DropdownSelect } from "../../controls/DropdownSelect";
import { discover, type DiscoverState } from "../../discover/discoverState";
import { anyFilter, SORTS, sortLabel, type AdultMode, type Ownership, type SortKey } from "../../discover/listModel";
import type { Layout } from "../../discover/settings";
import type { Label } from "../../discover/tagRules";
import { SearchWithRecent } from "../shared/SearchWithRecent";
import { TagRulesPanel } from "./TagRulesPanel";

const STATUSES = ["Ongoing", "Completed", "Hiatus", "Cancelled"];
const OWNERSHIP: [Ownership, string][] = [
  ["all", "Any"],
  ["owned", "In library"],
  ["missing", "Not in library"],
];
const ADULT: [AdultMode, string][] = [
  ["show", "Show"],
  ["blur", "Blur covers"],
  ["hide", "Hide"],
];
const ADDED = ["Today", "Yesterday", "This week", "Last week", "2–4 weeks ago"];
const MODES: [Layout, string, string][] = [
  ["grid", "Grid view", "▦"],
  ["list", "List view", "☰"],
];

interface Props {
  st: DiscoverState;
  labels: readonly Label[];
  shownCount: number;
  hiddenCount: number;
  /** Whether the list has results for the query, so that leaving the field stores it. */
  hasResults: boolean;
}

export function DiscoverToolbar({ st, labels, shownCount, hiddenCount, hasResults }: Props) {
  const active =
    [st.genre !== "all", st.status !== "all", st.ownership !== "all", st.addedRange !== "all"].filter(Boolean).length +
    [st.followingOnly, st.favoritesOnly, st.verifiedOnly].filter(Boolean).length +
    st.rules.include.length;
  const row = SORTS.find((s) => s[0] === st.sort) ?? SORTS[0];

  return (
    <div className="view-toolbar pln-discover-toolbar">
      <SearchWithRecent
        area="discover"
        query={st.query}
        setQuery={(q) => discover.setFilter("query", q)}
        placeholder="Search the catalog…"
        label="Search the catalog"
        keepOnLeave={hasResults}
      />
      <FiltersPopover
        activeCount={active}
        resultCount={shownCount}
        onClearAll={anyFilter(st, st.rules) ? discover.clearFilters : undefined}
      >
        <FilterGroup label="Show only">
          <FilterChip on={st.followingOnly} onClick={() => discover.setFilter("followingOnly", !st.followingOnly)}>
            Following
          </FilterChip>
          <FilterChip on={st.favoritesOnly} onClick={() => discover.setFilter("favoritesOnly", !st.favoritesOnly)}>
            Favorites
          </FilterChip>
          <FilterChip on={st.verifiedOnly} onClick={() => discover.setFilter("verifiedOnly", !st.verifiedOnly)}>
            Verified
          </FilterChip>
        </FilterGroup>
        <FilterGroup label="Status">
          {["all", ...STATUSES].map((v) => (
            <FilterChip key={v} on={st.status === v} onClick={() => discover.setFilter("status", v)}>
              {v === "all" ? "Any" : v}
            </FilterChip>
          ))}
        </FilterGroup>
        <FilterGroup label="Library">
          {OWNERSHIP.map(([v, text]) => (
            <FilterChip key={v} on={st.ownership === v} onClick={() => discover.setFilter("ownership", v)}>
              {text}
            </FilterChip>
          ))}
        </FilterGroup>
        <FilterGroup label="Added">
          {["all", ...ADDED].map((v) => (
            <FilterChip key={v} on={st.addedRange === v} onClick={() => discover.setFilter("addedRange", v)}>
              {v === "all" ? "Any time" : v}
            </FilterChip>
          ))}
        </FilterGroup>
        {st.genre !== "all" && (
          <FilterGroup label="Genre">
            <FilterChip on onClick={() => discover.setFilter("genre", "all")}>
              {st.genre} ✕
            </FilterChip>
          </FilterGroup>
        )}
        <FilterGroup label="18+ series">
          {ADULT.map(([v, text]) => (
            <FilterChip key={v} on={st.adult === v} onClick={() => discover.setAdult(v)}>
              {text}
            </FilterChip>
          ))}
        </FilterGroup>
        <FilterGroup label="Tags">
          <TagRulesPanel
            labels={labels}
            rules={st.rules}
            onChange={discover.setRules}
            shown={shownCount}
            hidden={hiddenCount}
          />
        </FilterGroup>
      </FiltersPopover>
      <DropdownSelect
        value={st.sort}
        ariaLabel="Sort the catalog by"
        placeholder={`Sort: ${sortLabel(st.sort, st.reversed)}`}
        size="sm"
        options={SORTS.map(([k]) => ({ value: k, label: `Sort: ${sortLabel(k, k === st.sort && st.reversed)}` }))}
        onChange={(v) => discover.setSort(v as SortKey)}
      />
      <ReverseSortToggle
        reversed={st.reversed}
        onToggle={() => discover.setReversed(!st.reversed)}
        label={row[1]}
        reversedLabel={row[2]}
      />
      <ViewModeSwitch modes={MODES} value={st.layout} onChange={discover.setLayout} />
      <span className="pln-library-count" aria-live="polite">
        {shownCount.toLocaleString()} series
      </span>
    </div>
  );
}
