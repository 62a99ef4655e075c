// Requests against a local stand-in of the web service (PAGELIN_SITE_API), the user's token in a keyring of the
// test's own: signed out the tab asks for an account; signed in, a private feature request is sent and shows
// first as the user's own, "Make public" changes it, and a contribution seen pending and now approved is
// announced in a toast and the bell's Activity tab.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { USER } from "../test/fakes/service";
import { keyringMissing, shot } from "./harness";
import { openSignedIn, startSignedIn, type SignedIn } from "./signedIn";

const skip = keyringMissing();
let site: SignedIn;
beforeAll(async () => {
  if (skip) return;
  site = await startSignedIn(USER, "tok-mika");
});
afterAll(async () => {
  await site?.close();
});

describe.skipIf(skip)("requests", () => {
  it("asks signed-out users to sign in, sends a private request, makes it public, and announces a decision", async () => {
    const { page, context, errors } = await site.h.newPage();
    await page.goto(site.h.base);
    await page.getByRole("navigation", { name: "Sections" }).waitFor();
    await page.locator('[data-section="requests"]').click();
    await page.getByRole("heading", { name: "Sign in to send a request" }).waitFor();
    await shot(page, "requests-signed-out");

    // Signed in, with a contribution last seen in review that the service now reports approved.
    site.service.account("u1").contrib.items = [
      { id: "k1", kind: "new", status: "approved", points: 10, series_title: "Harbor Lights" },
    ];
    await openSignedIn(page, site.h.base, USER, { "pagelin.contrib.seen": JSON.stringify({ k1: "pending" }) });
    await page.getByText("“Harbor Lights” was approved: +10 pts.").waitFor({ timeout: 30_000 });

    await page.locator('[data-section="requests"]').click();
    const form = page.getByRole("form", { name: "Ask for a series or a feature" });
    await form.getByRole("button", { name: "Feature" }).click();
    await form.getByPlaceholder("What would you like to see?").fill("Read aloud in the reader");
    await form.getByRole("textbox", { name: /Details/ }).fill("A voice for each character.");
    await form.getByRole("switch").check();
    await form.getByRole("button", { name: "Send request" }).click();
    const board = page.getByRole("region", { name: "Community board" });
    const first = board.getByRole("listitem").first();
    await first.getByText("Read aloud in the reader").waitFor();
    expect(site.service.requests("POST /api/requests").map((r) => r.body)).toEqual([
      { type: "feature", title: "Read aloud in the reader", body: "A voice for each character.", private: true },
    ]);
    expect(await first.locator(".pln-request-meta").textContent()).toMatch(/^Feature · .+ · You · Private$/);
    await shot(page, "requests-sent");
    await first.getByRole("button", { name: "Make public" }).click();
    await first.getByRole("button", { name: "Make private" }).waitFor();
    expect(site.service.requests("POST /api/requests/r1/privacy").map((r) => r.body)).toEqual([{ private: false }]);

    const bell = page.getByRole("button", { name: /^Notifications/ });
    await bell.click();
    const panel = page.getByRole("dialog", { name: "Notifications" });
    await panel.getByRole("tab", { name: /^Activity/ }).click();
    await panel.getByText("Contribution approved").waitFor();
    await shot(page, "requests-activity");
    expect(errors).toEqual([]);
    await context.close();
  });
});
