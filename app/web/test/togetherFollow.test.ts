import { describe, expect, it } from "vitest";
import { Follower, labelNumber, mapChapter, type FollowReader } from "../src/together/follow";
import type { HostPosition } from "../src/together/records";
import type { OpenRequest, ReaderPosition } from "../src/reader/controller";
import { titleKeyOf } from "../src/library/titleKey";

const chapters = (...labels: string[]) => labels.map((label, index) => ({ index, label }));

describe("following: the host's chapter in this library", () => {
  const local = chapters("Chapter 001", "Chapter 011", "Chapter 012", "Extra");
  const volumes = chapters("v01", "v02", "v03", "Vol. 3 Ch. 40");
  it.each([
    { host: "Ch. 12", local, want: 2 },
    { host: "chapter 0011", local, want: 1 },
    { host: "c1", local, want: 0 },
    { host: "Extra", local, want: 3 },
    { host: "Vol. 3", local: volumes, want: 2 },
    { host: "Volume 2", local: volumes, want: 1 },
    { host: "Vol. 3 · Ch. 40", local: volumes, want: 2 },
    // Without a number the host's index stands, when this library has it.
    { host: "Prologue", local, want: 1, index: 1 },
    { host: "...", local, want: null, index: 9 },
    { host: "", local, want: 7, index: 7 },
    { host: "Ch. 12", local: [], want: 5, index: 5 },
    // A number of the other kind, or one this library lacks, is missing.
    { host: "Ch. 3", local: volumes, want: null },
    { host: "Ch. 99", local, want: null },
    // A "c" inside a word marks no chapter: the label has no number.
    { host: "Epic 3", local: volumes, want: 0 },
  ])("$host → $want", ({ host, local: rows, want, index }) => {
    expect(mapChapter({ chapter: index ?? 0, label: host }, rows)).toBe(want);
  });

  it("reads the volume number before the chapter number, ignoring leading zeros", () => {
    expect(labelNumber("Ch. 5 (Vol.007)")).toEqual({ kind: "vol", n: 7 });
    expect(labelNumber("Chapter 012.5")).toEqual({ kind: "ch", n: 12.5 });
    expect(labelNumber("Season")).toBeNull();
  });
});

/** A reader that moves at once when asked and reports where it stands. */
function fakeReader(series = "Blue Period", rows = chapters("Chapter 001", "Chapter 002", "Chapter 003")) {
  const at: ReaderPosition = { series, chapter: 0, label: rows[0].label, page: 0 };
  const opened: OpenRequest[] = [];
  let library = ["Blue Period", "Other"];
  let busy = false;
  const reader: FollowReader = {
    position: () => ({ ...at }),
    seriesTitle: () => at.series,
    chapterList: () => rows,
    busy: () => busy,
    goTo(c, p) {
      busy = true;
      at.chapter = c;
      at.page = p;
    },
    openSeries(req) {
      opened.push(req);
      return library.some((t) => titleKeyOf(t) === titleKeyOf(req.series));
    },
  };
  const room = { following: true, missing: "" };
  const follower = new Follower(reader, {
    following: () => room.following,
    setFollowing: (on) => void (room.following = on),
    setMissing: (m) => void (room.missing = m),
  });
  const settle = () => {
    busy = false;
    follower.readerChanged();
  };
  const move = (chapter: number, page: number) => {
    at.chapter = chapter;
    at.page = page;
    follower.readerChanged();
  };
  return {
    at,
    room,
    follower,
    opened,
    settle,
    move,
    switchTo(title: string) {
      at.series = title;
    },
    setLibrary(l: string[]) {
      library = l;
    },
  };
}

const pos = (over: Partial<HostPosition> = {}): HostPosition => ({
  series: "Blue Period",
  chapter: 1,
  label: "Ch. 2",
  page: 3,
  by: "h",
  ...over,
});

describe("following: moving with the host and leaving by hand", () => {
  it("a page away stays with the host, two pages stop following, follow resumes", () => {
    const r = fakeReader();
    r.follower.hostMoved(pos());
    r.settle();
    expect([r.at.chapter, r.at.page]).toEqual([1, 3]);
    r.move(1, 4);
    expect(r.room.following).toBe(true);
    r.move(1, 5);
    expect(r.room.following).toBe(false);
    r.follower.hostMoved(pos({ page: 8 }));
    expect(r.at.page).toBe(5);
    r.follower.resume();
    r.settle();
    expect([r.room.following, r.at.page]).toEqual([true, 8]);
  });

  it("another chapter by hand stops following; a page clamped by the reader is where it was taken", () => {
    const r = fakeReader();
    r.follower.hostMoved(pos({ page: 50 }));
    r.at.page = 29; // the local chapter is shorter
    r.settle();
    r.move(1, 28);
    expect(r.room.following).toBe(true);
    r.move(2, 0);
    expect(r.room.following).toBe(false);
  });

  it("opens the host's series when it differs and goes to the page once it is open", () => {
    const r = fakeReader("Other");
    r.follower.hostMoved(pos({ series: "blue  PERIOD" }));
    expect(r.opened).toEqual([{ series: "blue  PERIOD" }]);
    r.follower.readerChanged();
    expect(r.at.page).toBe(0);
    r.switchTo("Blue Period");
    r.settle();
    r.settle();
    expect([r.at.chapter, r.at.page, r.room.following, r.room.missing]).toEqual([1, 3, true, ""]);
  });

  it("sets missing for a series or chapter not here, and a retry applies the position again", () => {
    const r = fakeReader("Other");
    r.setLibrary(["Other"]);
    r.follower.hostMoved(pos({ series: "Nowhere" }));
    expect(r.room.missing).toBe("Nowhere");
    r.switchTo("Blue Period");
    r.follower.hostMoved(pos({ label: "Ch. 40" }));
    expect(r.room.missing).toBe("Ch. 40");
    expect(r.at.chapter).toBe(0);
    r.follower.hostMoved(pos({ label: "Ch. 3", page: -4 }));
    r.settle();
    expect([r.room.missing, r.at.chapter, r.at.page]).toEqual(["", 2, 0]);
  });
});
