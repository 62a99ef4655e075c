// The front end's import graph read from the sources, and the checks that keep its folders pointing one way.
import fs from "node:fs";
import path from "node:path";
import ts from "typescript";

/** Source files by path relative to src/ ("shell/Root.tsx"), each with the files it imports. */
export type ImportGraph = Map<string, string[]>;

const SOURCE = /\.(ts|tsx)$/;

function resolve(files: ReadonlySet<string>, from: string, spec: string): string | null {
  if (!spec.startsWith(".")) return null; // a package
  const base = path.posix.normalize(path.posix.join(path.posix.dirname(from), spec));
  for (const c of [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`])
    if (files.has(c)) return c;
  return null; // styles, declarations, assets
}

/** Builds the graph from file texts; static, type-only and dynamic imports all count. */
export function graphOf(sources: ReadonlyMap<string, string>): ImportGraph {
  const files = new Set(sources.keys());
  const graph: ImportGraph = new Map();
  for (const [file, text] of sources) {
    const imported = ts.preProcessFile(text, true, true).importedFiles;
    const targets = imported.map((i) => resolve(files, file, i.fileName)).filter((t): t is string => t !== null);
    graph.set(file, [...new Set(targets)]);
  }
  return graph;
}

export function readSources(dir: string): Map<string, string> {
  const out = new Map<string, string>();
  const walk = (d: string) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (SOURCE.test(e.name) && !e.name.endsWith(".d.ts"))
        out.set(path.relative(dir, p).split(path.sep).join("/"), fs.readFileSync(p, "utf8"));
    }
  };
  walk(dir);
  return out;
}

/** The folder a file belongs to: its top folder under src/, except that each view is a folder of its own. */
export function folderOf(file: string): string {
  const parts = file.split("/");
  if (parts.length === 1) return ".";
  return parts[0] === "views" && parts.length > 2 ? `views/${parts[1]}` : parts[0];
}

/** Strongly connected groups of more than one node (Tarjan), each sorted, as import cycles. */
export function cycles(edges: ReadonlyMap<string, readonly string[]>): string[][] {
  let next = 0;
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const found: string[][] = [];
  const visit = (v: string) => {
    index.set(v, next);
    low.set(v, next++);
    stack.push(v);
    onStack.add(v);
    for (const w of edges.get(v) ?? []) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v)!, low.get(w)!));
      } else if (onStack.has(w)) low.set(v, Math.min(low.get(v)!, index.get(w)!));
    }
    if (low.get(v) !== index.get(v)) return;
    const group: string[] = [];
    let w: string;
    do {
      w = stack.pop()!;
      onStack.delete(w);
      group.push(w);
    } while (w !== v);
    if (group.length > 1) found.push(group.sort());
  };
  for (const v of edges.keys()) if (!index.has(v)) visit(v);
  return found;
}

/** The graph with files merged into their folders (imports inside a folder dropped). */
export function folderGraph(graph: ImportGraph): Map<string, string[]> {
  const out = new Map<string, Set<string>>();
  for (const [file, targets] of graph) {
    const from = folderOf(file);
    const set = out.get(from) ?? new Set<string>();
    for (const t of targets) if (folderOf(t) !== from) set.add(folderOf(t));
    out.set(from, set);
  }
  return new Map([...out].map(([k, v]) => [k, [...v]]));
}

/** A direction rule: files whose path starts with `from` may not import the files `banned` answers true for. */
export interface DirectionRule {
  from: string;
  banned: (target: string, importer: string) => boolean;
  why: string;
}

/** "importer => imported (why)" for every import that breaks a rule. */
export function wrongWay(graph: ImportGraph, rules: readonly DirectionRule[]): string[] {
  const out: string[] = [];
  for (const [file, targets] of graph)
    for (const rule of rules)
      if (file.startsWith(rule.from))
        for (const t of targets) if (rule.banned(t, file)) out.push(`${file} => ${t} (${rule.why})`);
  return out;
}
