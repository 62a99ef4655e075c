// Settings → Library & downloads → Organize and Volume file names: the default volume format and the
// volume file-name pattern, bound to the Organize state (a change shows on the Organize page too).
import { exampleFileName } from "../../organize/names";
import { NameEditor } from "../shared/NameEditor";
import { organizeState, useOrganize } from "../../organize/useOrganize";
import type { OrgFormat } from "../../organize/organizeState";
import { Section } from "./Section";

const SETTINGS_FORMATS: { id: OrgFormat; note: string }[] = [
  { id: "cbz", note: "comic archive" },
  { id: "epub", note: "e-reader" },
  { id: "pdf", note: "document" },
];

export function OrganizeFormatSection() {
  const o = useOrganize();
  return (
    <Section id="organize" title="Organize" hint="The format new volumes are written in by default.">
      <div className="pln-org-presets" role="radiogroup" aria-label="Default volume format">
        {SETTINGS_FORMATS.map((f) => (
          <button
            key={f.id}
            type="button"
            role="radio"
            aria-checked={o.orgFormat === f.id}
            className={`pln-org-preset${o.orgFormat === f.id ? " pln-active" : ""}`}
            onClick={() => organizeState().setOrgFormat(f.id)}
          >
            .{f.id} <span className="pln-dim">{f.note}</span>
          </button>
        ))}
      </div>
    </Section>
  );
}

export function VolumeNamesSection() {
  const o = useOrganize();
  return (
    <Section
      id="volume-names"
      title="Volume file names"
      hint="How each packed volume is named — applied to downloads and to Organize runs."
    >
      <NameEditor
        template={o.orgNameTemplate}
        onChange={organizeState().setOrgNameTemplate}
        example={exampleFileName(o.orgNameTemplate, "Example Series", o.orgFormat, "example-series")}
        exampleLabel="Example: "
      />
    </Section>
  );
}
