// Language codes as the translation settings and views show them.
const names = (() => {
  try {
    return new Intl.DisplayNames(["en"], { type: "language", fallback: "none" });
  } catch {
    return null;
  }
})();
const known = new Map<string, string>();

/** The code's English name with its first letter upper-cased, or the code itself when no name is known. */
export function languageName(code: string): string {
  let name = known.get(code);
  if (name !== undefined) return name;
  let found: string | undefined;
  try {
    found = names?.of(code);
  } catch {
    found = undefined; // not a well-formed code
  }
  name = found ? found.charAt(0).toUpperCase() + found.slice(1) : code;
  known.set(code, name);
  return name;
}

/** "English → Spanish". */
export const pairLabel = (source: string, target: string) => `${languageName(source)} → ${languageName(target)}`;

export const SOURCE_LANGUAGES = "en es fr de it pt-BR ru uk ja ko zh-Hans zh-Hant".split(" ");

// No system translator adds its languages here, so English joins the list a local model translates into.
export const DEFAULT_TARGETS =
  "ar ca de en es fr hi id it ja ko nl pl pt-BR pt-PT ru sv th tr uk vi zh-Hans zh-Hant".split(" ");

const collator = new Intl.Collator();
export const byLanguageName = (a: string, b: string) => collator.compare(languageName(a), languageName(b));

export interface TargetOption {
  value: string;
  label: string;
}

/** The "Translate into" choices: the offline list when there is one (↓ marks a pair still to download),
 *  else the default targets without the source; both sorted by name. */
export function targetOptions(source: string, offline: readonly { id: string; status: string }[]): TargetOption[] {
  if (offline.length > 0)
    return [...offline]
      .sort((a, b) => byLanguageName(a.id, b.id))
      .map((l) => ({ value: l.id, label: languageName(l.id) + (l.status === "download" ? "  ↓" : "") }));
  return DEFAULT_TARGETS.filter((c) => c !== source)
    .sort(byLanguageName)
    .map((c) => ({ value: c, label: languageName(c) }));
}
