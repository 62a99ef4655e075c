// The rooms endpoints through the shell's HTTP fetch, against the local room service: the list, a lookup by
// code and their error codes; and where the endpoints are, from the room service's address.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { roomsBase } from "../src/together/address";
import { RoomLookupError } from "../src/together/errors";
import { listRooms, lookupRoom } from "../src/together/rooms";
import { bridge } from "./fakeBridge";
import { FakeService } from "./fakes/service";
import { routeShellFetch } from "./fakes/shellFetch";
import { FakeTogether } from "./fakes/together";

let fake: FakeTogether;
let service: FakeService;
let origin: string;
beforeAll(async () => {
  fake = await FakeTogether.start();
  service = await FakeService.start();
  origin = new URL(fake.roomsUrl).origin;
});
afterAll(async () => {
  await fake.close();
  await service.close();
});
beforeEach(() => {
  fake.reset();
  bridge.reset();
  routeShellFetch(bridge, () => service.url, { [origin]: () => origin });
});

it.each([
  ["wss://site.test/together", "https://site.test/together/rooms"],
  ["wss://site.test/together/", "https://site.test/together/rooms"],
  ["ws://127.0.0.1:8080/together", "http://127.0.0.1:8080/together/rooms"],
  ["wss://site.test/together//", "https://site.test/together//rooms"],
])("finds the rooms of %s at %s", (url, base) => {
  expect(roomsBase(url)).toBe(base);
});

const room = (code: string, isPublic: boolean) =>
  fake.addRoom(code, { isPublic, lobby: true, series: "Harbor Lights", label: "Vol. 2", hostName: "Aiko" });

describe("the rooms list", () => {
  it("lists the public rooms", async () => {
    room("PUB001", true);
    room("HIDDEN", false);
    expect(await listRooms(fake.roomsUrl)).toEqual([
      {
        code: "PUB001",
        series: "Harbor Lights",
        label: "Vol. 2",
        lobby: true,
        host: { name: "Aiko", avatar: "" },
        members: 0,
      },
    ]);
  });

  it("fails with the status, and drops entries without a code", async () => {
    service.script(
      "GET /together/rooms",
      { status: 503 },
      { body: { rooms: [{ code: "" }, 7, { code: "OK1", members: "x" }] } },
    );
    const base = `${service.url}/together/rooms`;
    routeShellFetch(bridge, () => service.url, { [service.url]: () => service.url });
    await expect(listRooms(base)).rejects.toThrow("HTTP 503");
    const rooms = await listRooms(base);
    expect(rooms.map((r) => [r.code, r.members])).toEqual([["OK1", 0]]);
  });
});

describe("a lookup by code", () => {
  it("finds the room by its trimmed, upper-cased code", async () => {
    room("FRIEND", false);
    expect(await lookupRoom("  friend ", fake.roomsUrl)).toMatchObject({ code: "FRIEND", host: { name: "Aiko" } });
  });

  it.each([
    ["an unknown code", { status: 404 }, "notfound", "No room with that code. Check it with the host."],
    ["too many lookups", { status: 429 }, "slow", "Too many wrong passwords. Try again in a few minutes."],
    [
      "a failing service",
      { status: 500 },
      "network",
      "Read Together can't be reached right now. Rooms come back on their own.",
    ],
    [
      "an answer without a room",
      { body: { nope: 1 } },
      "network",
      "Read Together can't be reached right now. Rooms come back on their own.",
    ],
  ])("fails for %s", async (_, answer, code, sentence) => {
    service.script("GET /together/rooms", answer);
    const base = `${service.url}/together/rooms`;
    routeShellFetch(bridge, () => service.url, { [service.url]: () => service.url });
    const got = await lookupRoom("abc", base).catch((e: unknown) => e);
    expect(got).toBeInstanceOf(RoomLookupError);
    expect(got).toMatchObject({ code, message: sentence });
  });

  it("fails with network when the request can't be sent", async () => {
    const got = await lookupRoom("abc", "https://elsewhere.test/together/rooms").catch((e: unknown) => e);
    expect(got).toMatchObject({
      code: "network",
      message: "Read Together can't be reached right now. Rooms come back on their own.",
    });
  });
});
