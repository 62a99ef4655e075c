// The Contribute form's source links, pasted volume lists and number lists.
import { describe, expect, it } from "vitest";
import { withPasted } from "../src/contrib/planRows";
import { isSourceLink, numberList, pastedVolumes } from "../src/contrib/sources";

describe("a source link", () => {
  it.each<[string, boolean]>([
    ["https://anilist.co/manga/30013", true],
    ["HTTPS://WWW.AniList.co/manga/30013/One-Piece", true],
    ["https://mangadex.org/title/a1c7c817-4e59-43b7-9365-09675a149a6f/x", true],
    ["http://anilist.co/manga/30013", false],
    ["https://anilist.co/anime/30013", false],
    ["https://mangadex.org/title/not-an-id", false],
    ["https://evil.test/?https://anilist.co/manga/1", false],
    ["https://anilist.co.evil.test/manga/1", false],
  ])("%s is accepted: %s", (link, ok) => expect(isSourceLink(link)).toBe(ok));
});

describe("a pasted list", () => {
  it("takes named volumes and numbers the rest in turn", () => {
    const got = pastedVolumes("1-8\n\nVol. 4: 30-40\n41-50\nvolume 9 = 80-90\n12: 100\nvol 20 120-130\n3=20");
    expect([...got]).toEqual([
      [1, "1-8"],
      [4, "30-40"],
      [5, "41-50"],
      [9, "80-90"],
      [12, "100"],
      [20, "120-130"],
      [3, "20"],
    ]);
  });

  it.each<[string, Record<string, string>, number, string, ReturnType<typeof withPasted>]>([
    [
      "fills over the rows it names and keeps the others",
      { 1: "1-5", 2: "6-10" },
      2,
      "Vol. 2: 6-12 (new)",
      { volumePlan: { 1: "1-5", 2: "6-12 " }, volumes: "2" },
    ],
    [
      "reaches the last volume pasted",
      {},
      0,
      "1-8\nVol. 4: 30-40",
      { volumePlan: { 1: "1-8", 4: "30-40" }, volumes: "4" },
    ],
    ["leaves out volumes past the last row", {}, 3, "Vol. 1000: 5\nVol. 0: 1", { volumePlan: {}, volumes: "3" }],
  ])("pasted into the plan: %s", (_what, plan, rows, text, want) => {
    expect(withPasted(plan, rows, text)).toEqual(want);
  });
});

it.each<[number[], string]>([
  [[], ""],
  [[4], "4"],
  [[2, 5], "2 and 5"],
  [[1, 2, 3], "1, 2 and 3"],
  [[1, 2, 3, 4, 5, 6, 7, 8], "1, 2, 3, 4, 5, 6 and 2 more"],
])("volumes %j read as “%s”", (nums, text) => expect(numberList(nums)).toBe(text));
