import { describe, expect, it } from "vitest";
import {
  joinRoomByCode,
  NO_SERIES_TO_OPEN,
  PublicRoomJoiner,
  startRoomOnSeries,
  type JoinDeps,
} from "../src/together/joinElsewhere";
import { titleKeyOf } from "../src/library/titleKey";

function fakeDeps(library: string[], room: { series?: string } | string = { series: "Blue Period" }) {
  const log: string[] = [];
  const notices: { text: string; ms: number; action?: { label: string; run: () => void } }[] = [];
  const state = { plugin: false, now: 1000, recent: null as string | null, library };
  const d: JoinDeps = {
    lookupRoom: async (code) => {
      log.push(`lookup ${code}`);
      if (typeof room === "string") throw room;
      return room;
    },
    errorText: (code) => `sentence:${code}`,
    pluginOn: () => state.plugin,
    turnPluginOn: () => void (state.plugin = true),
    openSeries: (req) => {
      const ok = state.library.some((t) => titleKeyOf(t) === titleKeyOf(req.series));
      if (ok) log.push(`open ${req.series}`);
      return ok;
    },
    recentSeries: () => state.recent,
    join: (code) => void log.push(`join ${code}`),
    create: () => void log.push("create"),
    searchDiscover: (t) => void log.push(`discover ${t}`),
    notice: (text, ms, action) => void notices.push({ text, ms, action }),
    now: () => state.now,
  };
  return { d, log, notices, state };
}

describe("joining by a friend's code", () => {
  it("looks the code up, switches the plugin on, opens the room's series and joins", async () => {
    const f = fakeDeps(["Blue Period"]);
    expect(await joinRoomByCode("  ab12cd ", f.d)).toBe("");
    expect(f.log).toEqual(["lookup AB12CD", "open Blue Period", "join AB12CD"]);
    expect(f.state.plugin).toBe(true);
  });

  it("opens the most recent series when the room's is not here, else says what to do", async () => {
    const f = fakeDeps(["Other"]);
    f.state.recent = "Other";
    expect(await joinRoomByCode("XY", f.d)).toBe("");
    expect(f.log.slice(1)).toEqual(["open Other", "join XY"]);
    const none = fakeDeps([]);
    expect(await joinRoomByCode("XY", none.d)).toBe(NO_SERIES_TO_OPEN);
    expect(none.log).toEqual(["lookup XY"]);
  });

  it("answers the lookup's error sentence and joins nothing", async () => {
    const f = fakeDeps(["Blue Period"], "notfound");
    expect(await joinRoomByCode("zz", f.d)).toBe("sentence:notfound");
    expect(f.log).toEqual(["lookup ZZ"]);
  });
});

describe("a public room from Social", () => {
  const room = { code: "pub123", series: "Blue Period", host: { name: "Mika" } };
  it("joins at once when the series is in the library", () => {
    const f = fakeDeps(["Blue Period"]);
    new PublicRoomJoiner(f.d).join(room);
    expect(f.log).toEqual(["open Blue Period", "join PUB123"]);
  });

  it("is remembered for three hours while its series is fetched, then offered with Join room", () => {
    const f = fakeDeps([]);
    const j = new PublicRoomJoiner(f.d);
    j.join(room);
    expect(f.log).toEqual(["discover Blue Period"]);
    expect(f.notices[0]).toEqual({
      text: "Add “Blue Period” to your library to read along with Mika. You'll get a Join button here once it's in.",
      ms: 9000,
      action: undefined,
    });
    f.state.now += 3 * 3600_000 - 1;
    j.libraryChanged(["Something else"]);
    expect(j.pending()?.code).toBe("PUB123");
    f.state.library = ["blue period"];
    j.libraryChanged(f.state.library);
    expect([f.notices[1].text, f.notices[1].ms, f.notices[1].action?.label]).toEqual([
      "“Blue Period” is in your library. Mika's room may still be open.",
      20000,
      "Join room",
    ]);
    f.notices[1].action!.run();
    expect(f.log.slice(-2)).toEqual(["open Blue Period", "join PUB123"]);
    expect(j.pending()).toBeNull();
  });

  it("is forgotten after three hours", () => {
    const f = fakeDeps([]);
    const j = new PublicRoomJoiner(f.d);
    j.join(room);
    f.state.now += 3 * 3600_000;
    f.state.library = ["Blue Period"];
    j.libraryChanged(f.state.library);
    expect([j.pending(), f.notices.length]).toEqual([null, 1]);
  });
});

describe("starting a room on a series", () => {
  it("opens the series and creates the room, or says the series must be in the library", () => {
    const f = fakeDeps(["Blue Period"]);
    expect(startRoomOnSeries("Blue Period", f.d)).toBe("");
    expect(f.log).toEqual(["open Blue Period", "create"]);
    expect(startRoomOnSeries("Nope", fakeDeps([]).d)).toBe(NO_SERIES_TO_OPEN);
  });
});
