// Requests and contributions against the local stand-in: the calls' error sentences, the service's times,
// records read defensively, the text cleaning, and the check that announces decided contributions.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { keepAccountToken } from "../src/account/token";
import { cleanInput } from "../src/contrib/clean";
import { checkContributions } from "../src/contrib/check";
import {
  boardRequests,
  leaderboard,
  myContributions,
  requestOf,
  sendRequest,
  serviceTime,
  setRequestPrivacy,
  UNAVAILABLE,
} from "../src/contrib/client";
import { readLog } from "../src/notify/activity";
import type { FakeAnswer } from "./fakes/service";
import { USER, withFakeService } from "./fakes/withService";

const fake = withFakeService();
beforeEach(async () => {
  fake.service.accounts.clear();
  localStorage.setItem("pagelin.desktop.auth", JSON.stringify({ user: USER }));
  await keepAccountToken(fake.service.signIn(USER, "tok-u1"));
});

describe("the calls' failures", () => {
  it.each<[string, FakeAnswer, string]>([
    ["a missing route", { status: 404, raw: "" }, UNAVAILABLE],
    ["a route that does not take the method", { status: 405, raw: "" }, UNAVAILABLE],
    ["a gateway down", { status: 502, raw: "<html>Bad gateway</html>" }, UNAVAILABLE],
    ["a service resting", { status: 503, raw: "" }, UNAVAILABLE],
    ["a gateway time-out", { status: 504, raw: "" }, UNAVAILABLE],
    ["an answer that is not JSON", { raw: "<html>Sign in to the Wi-Fi</html>" }, UNAVAILABLE],
    [
      "a refusal with its sentence",
      { status: 400, body: { detail: "That link is not a series page." } },
      "That link is not a series page.",
    ],
    ["a failure without one", { status: 500, raw: "" }, "HTTP 500"],
  ])("%s reads as “%s”", async (_, answer, sentence) => {
    fake.service.script("GET /api/contrib/mine", answer);
    await expect(myContributions()).rejects.toThrow(sentence);
  });

  it("names the status of a failed public call", async () => {
    fake.service.script("GET /api/contrib/leaderboard", { status: 503, raw: "" });
    await expect(leaderboard("month")).rejects.toThrow("http 503");
    fake.service.route("GET /api/contrib/leaderboard", (req) => ({
      body: { rows: [{ name: req.query.get("by") ?? "all", points: 12, new: 1, edits: 2, rank: 1 }, "junk"] },
    }));
    expect((await leaderboard("all", "edits")).map((r) => [r.name, r.points, r.added, r.edits])).toEqual([
      ["edits", 12, 1, 2],
    ]);
  });
});

describe("the service's records", () => {
  it.each<[string, unknown, number]>([
    ["seconds", 1_700_000_000, 1_700_000_000_000],
    ["milliseconds", 1_700_000_000_123, 1_700_000_000_123],
    ["an ISO date", "2026-03-10T12:00:00Z", Date.parse("2026-03-10T12:00:00Z")],
    ["a date text", "March 10, 2026", Date.parse("March 10, 2026")],
    ["garbage", "soon", 0],
    ["a negative number", -5, 0],
    ["nothing", null, 0],
  ])("a time in %s", (_, v, ms) => expect(serviceTime(v)).toBe(ms));

  it("reads requests defensively: unknown types and statuses, created_at, no title dropped", () => {
    expect(requestOf({ id: 7, type: "poem", status: "lost", title: " Hi ", created_at: 1_700_000_000 })).toEqual({
      id: "7",
      type: "feature",
      title: "Hi",
      body: "",
      status: "new",
      created: 1_700_000_000_000,
      private: false,
    });
    expect([requestOf({ id: "1" }), requestOf({ title: "No id" }), requestOf("x"), requestOf(null)]).toEqual([
      null,
      null,
      null,
      null,
    ]);
  });

  it("sends a request as the form holds it, and reads the board when it is not a list", async () => {
    const sent = await sendRequest({ type: "feature", title: "  Dark mode  ", body: "   ", private: true });
    expect(fake.service.requests("POST /api/requests")[0].body).toEqual({
      type: "feature",
      title: "Dark mode",
      body: null,
      private: true,
    });
    expect(sent).toMatchObject({ title: "Dark mode", private: true, status: "new" });
    expect((await setRequestPrivacy(sent!.id, false))?.private).toBe(false);
    fake.service.script("GET /api/requests/all", { body: { requests: { not: "a list" } } });
    expect(await boardRequests()).toEqual([]);
    const many = Array.from({ length: 1000 }, (_, i) => ({ id: i, title: `<b>R${i}</b>`, type: "series" }));
    fake.service.script("GET /api/requests/all", { body: { requests: many } });
    expect(await boardRequests()).toHaveLength(1000);
  });
});

describe("typed text", () => {
  it.each<[string, string, boolean, string]>([
    ["a zero-width space", "Har\u200Bbor\uFEFF", false, "Harbor"],
    ["a bell", "Bell\u0007 rings\u009F", false, "Bell rings"],
    ["a tab", "a\tb", true, "a b"],
    ["line breaks in a one-line field", "one\ntwo\r\nthree", false, "one two three"],
    ["line breaks in a multi-line field", "one\ntwo\r\nthree\rfour", true, "one\ntwo\nthree\nfour"],
  ])("%s", (_, typed, multiline, cleaned) => expect(cleanInput(typed, 100, multiline)).toBe(cleaned));

  it("cuts to the limit without splitting a character", () => {
    expect(cleanInput("ab😀c", 3)).toBe("ab😀");
  });
});

describe("the contribution check", () => {
  const item = (id: string, status: string, over: Record<string, unknown> = {}) => ({
    id,
    kind: "new",
    status,
    points: 10,
    series_title: `Series ${id}`,
    ...over,
  });
  const run = async () => {
    const push = vi.fn();
    const refresh = vi.fn();
    await checkContributions(push, refresh);
    return { toasts: push.mock.calls.map((c) => c[0] as string), refreshed: refresh.mock.calls.length };
  };

  it("announces nothing on the first check, then each decision once", async () => {
    const contrib = fake.service.account("u1").contrib;
    contrib.items = [item("a", "pending"), item("b", "approved"), item("c", "pending", { kind: "edit", points: 3 })];
    expect(await run()).toEqual({ toasts: [], refreshed: 0 });
    expect(JSON.parse(localStorage.getItem("pagelin.contrib.seen")!)).toEqual({
      a: "pending",
      b: "approved",
      c: "pending",
    });

    contrib.items = [
      item("a", "approved"),
      item("b", "approved"),
      item("c", "rejected", { reason: "The volumes are off by one." }),
      item("d", "rejected"),
    ];
    expect(await run()).toEqual({
      toasts: [
        "“Series a” was approved: +10 pts.",
        "“Series c” wasn't approved: The volumes are off by one.",
        "“Series d” wasn't approved.",
      ],
      refreshed: 1,
    });
    expect(readLog().map((e) => [e.type, e.title])).toEqual([
      ["contribDeclined", "Series d"],
      ["contribDeclined", "Series c"],
      ["contribApproved", "Series a"],
    ]);
    expect(await run()).toEqual({ toasts: [], refreshed: 0 });
  });

  it("leaves the map alone when the service fails", async () => {
    localStorage.setItem("pagelin.contrib.seen", JSON.stringify({ a: "pending" }));
    fake.service.script("GET /api/contrib/mine", { status: 503, raw: "" });
    expect(await run()).toEqual({ toasts: [], refreshed: 0 });
    expect(JSON.parse(localStorage.getItem("pagelin.contrib.seen")!)).toEqual({ a: "pending" });
  });
});
