// Page URLs are built by the back end; the reader only swaps the chapter and page values of one it got.

/** `src` with the value of `key` set (the parameter must already be present). */
export function withParam(src: string, key: string, value: number | string): string {
  return src.replace(new RegExp(`([?&]${key}=)[^&]*`), `$1${value}`);
}

/** Every page URL of the chapter `src` belongs to. */
export function chapterSrcs(src: string, totalPages: number): string[] {
  const out: string[] = [];
  for (let i = 0; i < totalPages; i++) out.push(withParam(src, "pg", i));
  return out;
}
