// The pair's code both devices show, and devices told apart when they share a name.
import { describe, expect, it } from "vitest";
import type { SharePeer } from "../src/api/share";
import { pairCode } from "../src/share/pairCode";
import { distinctPeerNames } from "../src/share/peerNames";

const A = "a".repeat(64);
const B = "0123456789abcdef".repeat(4);
const C = "c".repeat(64);

describe("the pair's code", () => {
  it("is the same from either side, differs for another pair, and needs two fingerprints", async () => {
    const ab = await pairCode(A, B);
    expect(ab).toMatch(/^\d{3} \d{3}$/);
    expect(await pairCode(B, A)).toBe(ab);
    expect(await pairCode(A, C)).not.toBe(ab);
    for (const [x, y] of [
      [A, null],
      [A, ""],
      [A, "A".repeat(64)],
      [undefined, B],
      [A, "g".repeat(64)],
    ])
      expect(await pairCode(x, y)).toBeNull();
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
});
