// Collections against a local stand-in of the web service (PAGELIN_SITE_API) with a signed-in user whose token
// is in a keyring of the test's own: a library series that matches a catalogue entry gets a status and a new
// collection from its page; the Collections view shows both; every change reaches the service as a PUT of
// `{status, collections}` without the local time; Rename and Delete (confirmed) change the card and the PUT.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { USER } from "../test/fakes/service";
import { chapterFolders, png } from "./fixtures";
import { keyringMissing, shot } from "./harness";
import { openSignedIn, startSignedIn, type SignedIn } from "./signedIn";

const COVER = `data:image/png;base64,${png(60, 90, [60, 120, 200]).toString("base64")}`;

const skip = keyringMissing();
let site: SignedIn;
let lib: string;
beforeAll(async () => {
  if (skip) return;
  site = await startSignedIn(USER, "tok-mika", {
    prepare: (service) => {
      service.catalogue.index = [
        { id: "h1", title: "Harbor Lights", status: "Completed", coverImage: COVER, chaps: 12, vols: 3 },
        { id: "q1", title: "Quiet Orbit", status: "Ongoing" },
      ];
    },
  });
  lib = mkdtempSync(join(tmpdir(), "pagelin-collections-"));
  chapterFolders(join(lib, "Shelf", "Harbor Lights"), 3);
});
afterAll(async () => {
  await site?.close();
  if (lib) rmSync(lib, { recursive: true, force: true });
});

const lastPut = () => site.service.requests("PUT /api/collections").at(-1)?.body as Record<string, unknown> | undefined;

describe.skipIf(skip)("collections", () => {
  it("sets a status and makes a collection from a series page, shows them, and mirrors every change", async () => {
    const { page, context, errors } = await site.h.newPage();
    await openSignedIn(page, site.h.base, USER, { "pagelin.roots": JSON.stringify([join(lib, "Shelf")]) });
    // Signed in: the sign-in reconciles with the service's (empty) copy.
    await expect.poll(() => site.service.requests("GET /api/collections").length, { timeout: 30_000 }).toBe(1);

    await page.getByRole("button", { name: "Harbor Lights", exact: true }).first().click({ timeout: 30_000 });
    await page.getByRole("heading", { name: "Harbor Lights" }).waitFor();
    const collectionsMenu = page.locator(".pln-collections-menu").getByRole("button", { name: "Collections" });
    await page.getByRole("button", { name: "Reading status" }).click();
    await page.getByRole("menuitemcheckbox", { name: "Reading" }).click();
    await expect.poll(() => page.getByRole("button", { name: "Reading status" }).textContent()).toBe("Reading");
    await collectionsMenu.click();
    await page.getByText("No collections yet — create one below.").waitFor();
    await page.getByRole("button", { name: "+ New collection" }).click();
    await page.getByRole("textbox", { name: "New collection name" }).fill("Harbor nights");
    await page.keyboard.press("Enter");
    await expect.poll(() => collectionsMenu.textContent()).toBe("Collections1");
    await collectionsMenu.click();
    await page.getByRole("menuitemcheckbox", { name: "Harbor nights" }).waitFor();
    await shot(page, "collections-series-menu");
    await page.keyboard.press("Escape");

    await expect
      .poll(() => JSON.stringify(lastPut()))
      .toMatch(/"status":\{"h1":"reading"\}.*"name":"Harbor nights","ids":\["h1"\]/);
    expect(Object.keys(lastPut()!)).toEqual(["status", "collections"]);
    expect(
      site.service.requests("PUT /api/collections").every((r) => r.headers.authorization === "Bearer tok-mika"),
    ).toBe(true);

    await page.locator('[data-section="collections"]').click();
    await page.getByRole("heading", { name: "Collections", level: 1 }).waitFor();
    const lists = page.getByRole("region", { name: "Reading lists" });
    await expect.poll(() => lists.getByRole("button", { name: /^Reading/ }).textContent()).toBe("Reading1");
    const mine = page.getByRole("region", { name: "My collections" });
    await mine.getByText("1 series · updated just now").waitFor();
    await expect.poll(() => page.locator(`.pln-coll-covers img[src="${COVER}"]`).count()).toBe(2);
    await shot(page, "collections-view");

    await mine.getByRole("button", { name: "Options for Harbor nights" }).click();
    await page.getByRole("menuitem", { name: "Rename" }).click();
    await mine.getByRole("textbox", { name: "Collection name", exact: true }).fill("Late harbor nights");
    await page.keyboard.press("Enter");
    await mine.getByText("Late harbor nights").waitFor();
    await expect.poll(() => JSON.stringify(lastPut())).toContain('"name":"Late harbor nights"');

    await mine.getByRole("button", { name: "Open Late harbor nights" }).click();
    const open = page.getByRole("region", { name: "Late harbor nights" });
    await open.getByText("3 vols · 12 ch").waitFor();
    await shot(page, "collections-open-list");
    await open.getByRole("button", { name: "Back" }).click();

    await mine.getByRole("button", { name: "Options for Late harbor nights" }).click();
    await page.getByRole("menuitem", { name: "Delete" }).click();
    const confirm = page.getByRole("dialog");
    await confirm.getByText("Delete “Late harbor nights”?").waitFor();
    await confirm.getByRole("button", { name: "Delete collection" }).click();
    await mine.getByText("Late harbor nights").waitFor({ state: "detached" });
    await expect.poll(() => JSON.stringify(lastPut()?.collections)).toBe("[]");
    expect(lastPut()!.status).toEqual({ h1: "reading" });
    expect(errors).toEqual([]);
    await context.close();
  });
});
