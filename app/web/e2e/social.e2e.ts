// The Social page against a local stand-in of the web service (PAGELIN_SITE_API) with a signed-in user: the rail
// offers it; "Online now" lists the service's readers but not the user; "Popular on Pagelin" puts first the series
// whose two rows add up to the most readers × 3 + searches; "See all" on "Most read" opens the Rankings dialog
// with its podium and the user's place.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { USER, type FakeService } from "../test/fakes/service";
import { keyringMissing, shot } from "./harness";
import { openSignedIn, startSignedIn, type SignedIn } from "./signedIn";

const skip = keyringMissing();
let site: SignedIn;
beforeAll(async () => {
  if (skip) return;
  site = await startSignedIn(USER, "tok-mika", { prepare: seed });
});
afterAll(async () => {
  await site?.close();
});

function seed(service: FakeService) {
  service.catalogue.index = [
    { id: "h1", title: "Harbor Lights", status: "Completed" },
    { id: "m2", title: "Moon Garden", status: "Ongoing" },
    { id: "q3", title: "Quiet Orbit" },
    { id: "s4", title: "Salt and Stone" },
    { id: "t5", title: "Tin Crown" },
    { id: "w6", title: "Winter Vale" },
  ];
  // The service lists the user too: the page leaves them out.
  const profiles = service.profiles;
  Object.assign(profiles.of(USER.id), { username: "mika-reads", online: true });
  profiles.reader("ana", { online: true, reading: { id: "m2", title: "Moon Garden" } });
  profiles.reader("ben", { online: true });
  profiles.follow("ana", "mika-reads");
  profiles.follow("mika-reads", "ana");
  profiles.follow("mika-reads", "ben");
  profiles.popular = {
    7: [
      { id: "m2", title: "Moon Garden", readers: 3, searches: 0 },
      { id: "h1", title: "Harbor Lights", readers: 2, searches: 1 },
      { id: null, title: "harbor lights", readers: 1, searches: 0 },
      { id: "q3", title: "Quiet Orbit", readers: 1, searches: 0 },
      { id: "s4", title: "Salt and Stone", readers: 1, searches: 0 },
      { id: "t5", title: "Tin Crown", readers: 0, searches: 2 },
      { id: "w6", title: "Winter Vale", readers: 0, searches: 1 },
      { id: "zz", title: "Not in the catalogue", readers: 50, searches: 50 },
    ],
  };
  const room = { code: "AB12CD", series: "Moon Garden", label: "Vol. 2", host: { name: "ana" }, members: 3 };
  service.route("GET /together/rooms", (req) => {
    const code = req.query.get("code");
    if (code === null) return { body: { rooms: [room] } };
    return code === room.code ? { body: { room } } : { status: 404, body: { detail: "Not found" } };
  });
  profiles.rankings = {
    chapters: {
      rows: [1, 2, 3, 4, 5, 6].map((n) => ({ rank: n, name: `reader${n}`, value: 300 - n * 20 })),
      me: { rank: 8, value: 120, above: 150 },
    },
  };
}

describe.skipIf(skip)("the Social page", () => {
  it("lists who is online without the user, the merged #1 popular series, and opens the rankings", async () => {
    const { page, context, errors } = await site.h.newPage();
    await openSignedIn(page, site.h.base, USER);
    await page.locator('[data-section="social"]').click();
    await page.getByRole("heading", { name: "Social", level: 1 }).waitFor();

    const online = page.getByRole("region", { name: "Online now" });
    await online.getByRole("button", { name: "ana" }).waitFor();
    await online.getByText("Reading Moon Garden").waitFor();
    await online.getByText("friend").waitFor();
    expect(await online.getByRole("list", { name: "Readers online" }).getByRole("listitem").count()).toBe(2);
    expect(await online.getByText("mika-reads").count()).toBe(0);
    // A name opens the reader's card over the page.
    await online.getByRole("button", { name: "ana" }).click();
    const card = page.getByRole("dialog", { name: "Reader profile" });
    await card.getByText("ana").first().waitFor();
    await page.keyboard.press("Escape");
    await card.waitFor({ state: "detached" });

    // Read Together: the typed code is cleaned, and an unknown one says so under the form.
    const join = page.getByRole("form", { name: "Join a friend's room" });
    await join.getByRole("textbox", { name: "Room code" }).fill("zz-99 q");
    expect(await join.getByRole("textbox", { name: "Room code" }).inputValue()).toBe("ZZ99Q");
    await join.getByRole("button", { name: "Join room" }).click();
    await join.getByText("No room with that code. Check it with the host.").waitFor();
    expect(site.service.requests("GET /together/rooms").some((r) => r.query.get("code") === "ZZ99Q")).toBe(true);

    const rooms = page.getByRole("region", { name: "Public rooms" });
    await rooms.getByText("Moon Garden").waitFor();
    expect(await rooms.textContent()).toContain("Vol. 2ana · 3 readersGet it to joinNot in your library");

    const popular = page.getByRole("region", { name: "Popular on Pagelin" });
    const top = popular.getByRole("group", { name: "Most popular" });
    await top.getByText("Harbor Lights").waitFor();
    expect(await top.textContent()).toContain("#1Harbor Lights3 readers · 1 search");
    expect(await popular.getByText("Not in the catalogue").count()).toBe(0);
    await shot(page, "social-page");

    const most = page.getByRole("region", { name: "Rankings" }).getByRole("group", { name: "Most read" });
    await most.getByText("reader5").waitFor();
    await most.getByRole("button", { name: "See all" }).click();
    const dialog = page.getByRole("dialog", { name: "Rankings" });
    const podium = dialog.getByRole("list", { name: "Podium" });
    await podium.getByText("reader1").waitFor();
    expect(await podium.locator(".pln-social-name").allTextContents()).toEqual(["reader2", "reader1", "reader3"]);
    const place = dialog.getByRole("group", { name: "Your place" });
    await place.getByText("31 more to pass #7").waitFor();
    await shot(page, "social-rankings");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    expect(errors).toEqual([]);
    await context.close();
  });
});
