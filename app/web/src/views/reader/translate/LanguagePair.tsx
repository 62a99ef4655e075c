// The source and target pickers of a menu: the page's language, then the languages it can be put into (the
// built-in translator's own list when it has one, ↓ marking a pair still to download).
import type { LanguageStatus } from "../../../api/translate";
import { DropdownSelect } from "../../../controls/DropdownSelect";
import { SOURCE_LANGUAGES, languageName, targetOptions } from "../../../translate/languages";

interface Props {
  source: string;
  target: string;
  offline: readonly LanguageStatus[];
  labels: [from: string, into: string];
  onChange: (patch: { source?: string; target?: string }) => void;
}

export function LanguagePair({ source, target, offline, labels, onChange }: Props) {
  return (
    <div className="pln-tr-pair">
      <DropdownSelect
        size="sm"
        ariaLabel={labels[0]}
        value={source}
        options={SOURCE_LANGUAGES.map((c) => ({ value: c, label: languageName(c) }))}
        onChange={(v) => onChange({ source: String(v) })}
      />
      <span aria-hidden="true">→</span>
      <DropdownSelect
        size="sm"
        ariaLabel={labels[1]}
        value={target}
        options={targetOptions(source, offline)}
        onChange={(v) => onChange({ target: String(v) })}
      />
    </div>
  );
}
