// The series folder a download writes into, named as the back end names it.

/** A title as one folder name: forbidden and control characters blanked, trimmed, trailing dots dropped;
 *  "series" when nothing usable is left. */
export function safeFolderName(name: string): string {
  // eslint-disable-next-line no-control-regex
  const blanked = name.replace(/[<>:"/\\|?*\u0000-\u001f\u007f]/g, " ");
  const tidy = (s: string) => s.trim().replace(/\.+$/, "").trim();
  const out = tidy(blanked);
  return /^[. ]*$/.test(out) ? "series" : out;
}
