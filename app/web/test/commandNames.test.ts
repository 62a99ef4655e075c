// Command names are spelled in src/api/ alone: one typed wrapper per command, one set of argument rules.
import path from "node:path";
import { describe, expect, it } from "vitest";
import { readSources } from "./importGraph";

/** The names api/ passes as a call's first argument: `call<T>("name", …)`, `longCommand("name", …)`. */
function commandNames(sources: ReadonlyMap<string, string>): Set<string> {
  const names = new Set<string>();
  for (const [file, text] of sources)
    if (file.startsWith("api/"))
      for (const m of text.matchAll(/\(\s*"([a-z][a-z0-9]*(?:_[a-z0-9]+)+)"/g)) names.add(m[1]);
  return names;
}

/** "file: name" for every quoted command name outside api/ (comments count: they go stale the same way). */
function strayNames(sources: ReadonlyMap<string, string>): string[] {
  const names = commandNames(sources);
  const out: string[] = [];
  for (const [file, text] of sources)
    if (!file.startsWith("api/"))
      for (const m of text.matchAll(/["'`]([a-z0-9_]+)["'`]/g)) if (names.has(m[1])) out.push(`${file}: ${m[1]}`);
  return out;
}

describe("command names", () => {
  it("are found wherever they are spelled", () => {
    const fixture = new Map(
      Object.entries({
        "api/a.ts": 'call<X[]>(\n  "scan_series",\n  {},\n);\nlongCommand("optimize_images", {}, null);',
        "jobs/b.ts": 'runLongJob({ cmd: "optimize_images" });\nconst kind = "optimize";',
        "views/c/C.tsx": "// stops through `scan_series`\nconst k = 'scan_series_x';",
      }),
    );
    expect([...commandNames(fixture)].sort()).toEqual(["optimize_images", "scan_series"]);
    expect(strayNames(fixture)).toEqual(["jobs/b.ts: optimize_images", "views/c/C.tsx: scan_series"]);
  });

  it("appear only in src/api/", () => {
    const sources = readSources(path.resolve(__dirname, "../src"));
    expect(commandNames(sources)).toContain("optimize_images");
    expect(strayNames(sources)).toEqual([]);
  });
});
