import { it } from "vitest";
import path from "node:path";
import { folderGraph, graphOf, readSources } from "./importGraph";
it("dump", () => {
  const g = folderGraph(graphOf(readSources(path.resolve(__dirname, "../src"))));
  const lines = [...g].sort().map(([k, v]) => `${k} -> ${v.sort().join(" ")}`);
  require("node:fs").writeFileSync("/tmp/views-scratch/fg.txt", lines.join("\n"));
});
