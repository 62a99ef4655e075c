// Settings → Library & downloads → Library: the library's default layout and order, the first library
// folder, and the cover cache size.
import { CoverCacheSetting } from "./CoverCacheSetting";
import { useLibraryRoot } from "../../frameState/context";
import type { SortKey, ViewMode } from "../../browse/libraryModel";
import { ChoiceGroup } from "../../controls/ChoiceGroup";
import "./librarySection.css";

function Choice<T extends string>({
  label,
  value,
  options,
  onChange,
}: {
  label: string;
  value: string;
  options: [T, string][];
  onChange: (v: T) => void;
}) {
  return (
    <div className="pln-setting-row">
      <span className="pln-setting-label">{label}</span>
      <ChoiceGroup options={options} value={value} onChange={onChange} aria-label={label} />
    </div>
  );
}

export function LibrarySection() {
  const { libraryView: st, library } = useLibraryRoot();
  const { roots, scanning, chooseFolder } = library.folders;
  const first = roots[0] ?? "";
  return (
    <section id="settings-library" className="pln-settings-section" aria-labelledby="settings-library-title">
      <h2 id="settings-library-title">Library</h2>
      <Choice<ViewMode>
        label="Default view"
        value={st.viewMode}
        options={[
          ["grid", "Grid"],
          ["list", "List"],
        ]}
        onChange={st.setViewMode}
      />
      <Choice<SortKey>
        label="Default sort"
        value={st.sort}
        options={[
          ["title", "Title"],
          ["progress", "Progress"],
          ["chapters", "Chapters"],
        ]}
        onChange={st.setSort}
      />
      <div className="pln-setting-row">
        <span className="pln-setting-label">Manga folder</span>
        <span className={`pln-setting-path${first ? "" : " pln-faint"}`} title={first || undefined}>
          <bdi>{first || "Not set"}</bdi>
        </span>
        <button type="button" className="pln-btn" onClick={() => void chooseFolder()}>
          {scanning ? "Scanning…" : "Change…"}
        </button>
      </div>
      <CoverCacheSetting />
    </section>
  );
}
