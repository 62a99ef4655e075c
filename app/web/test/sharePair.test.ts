// The tag both devices work out for each other, and devices told apart when they share a name.
import { describe, expect, it } from "vitest";
import type { SharePeer } from "../src/api/share";
import { deviceTag } from "../src/share/deviceTag";
import { distinctPeerNames } from "../src/share/peerNames";

const A = "a".repeat(64);
const B = "0123456789abcdef".repeat(4);
const C = "c".repeat(64);

describe("the pair's device tag", () => {
  it("is the same from either side, differs for another pair, and needs two fingerprints", async () => {
    const ab = await deviceTag(A, B);
    expect(ab).toMatch(/^\d{3}$/);
    expect(await deviceTag(B, A)).toBe(ab);
    expect(await deviceTag(A, C)).not.toBe(ab);
    for (const [x, y] of [
      [A, null],
      [A, ""],
      [A, "A".repeat(64)],
      [undefined, B],
      [A, "g".repeat(64)],
    ])
      expect(await deviceTag(x, y)).toBeNull();
  });
});

const peer = (id: string, name: string): SharePeer => ({
  id,
  name,
  platform: "linux",
  version: "1",
  addr: null,
  secure: true,
  pull: false,
  last_seen: 0,
});

describe("devices with one name", () => {
  it.each<[string, string[], string, string[]]>([
    ["two alike", ["vm", "vm"], "Desk", ["vm", "vm (2)"]],
    ["three alike, in any case", ["vm", "VM", "vm"], "Desk", ["vm", "VM (2)", "vm (3)"]],
    ["named like this device", ["Desk", "Desk"], "desk", ["Desk (2)", "Desk (3)"]],
    ["a suffix already taken", ["vm", "vm (2)", "vm"], "Desk", ["vm", "vm (2)", "vm (3)"]],
    ["all different", ["Lap", "Tab"], "Desk", ["Lap", "Tab"]],
    ["no name", ["", ""], "Desk", ["Pagelin", "Pagelin (2)"]],
  ])("%s", (_, names, self, shown) => {
    const peers = names.map((n, i) => peer(`p${i}`, n));
    const out = distinctPeerNames(peers, self);
    expect(out.map((p) => p.name)).toEqual(shown);
    expect(out.map((p) => p.id)).toEqual(peers.map((p) => p.id));
  });

  // Named by the pair's device tag, which the other device shows for this one as well.
  it.each<[string, string[], string, Record<string, string>, string[]]>([
    ["one named like this device", ["vm"], "vm", { p0: "123" }, ["vm · 123"]],
    ["two alike, both with codes", ["vm", "VM"], "Desk", { p0: "123", p1: "456" }, ["vm · 123", "VM · 456"]],
    ["two alike, one without a certificate", ["vm", "vm"], "Desk", { p1: "456" }, ["vm", "vm · 456"]],
    ["a name used once keeps it", ["Lap", "vm"], "Desk", { p0: "123", p1: "456" }, ["Lap", "vm"]],
    ["a coded name taken by another device", ["vm · 123", "vm"], "vm", { p1: "123" }, ["vm · 123 (2)", "vm · 123"]],
  ])("%s", (_, names, self, codes, shown) => {
    const peers = names.map((n, i) => peer(`p${i}`, n));
    expect(distinctPeerNames(peers, self, new Map(Object.entries(codes))).map((p) => p.name)).toEqual(shown);
  });

  it("gives each side the same name for the other", async () => {
    // Two devices both called "vm": each names the other by their one tag.
    const code = (await deviceTag(A, B))!;
    const onA = distinctPeerNames([{ ...peer("b", "vm"), fp: B }], "vm", new Map([["b", code]]));
    const onB = distinctPeerNames([{ ...peer("a", "vm"), fp: A }], "vm", new Map([["a", code]]));
    expect(onA[0].name).toBe(`vm · ${code}`);
    expect(onB[0].name).toBe(onA[0].name);
  });
});
