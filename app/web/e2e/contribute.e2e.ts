// The Contribute tab against a local stand-in of the web service (PAGELIN_SITE_API), the user's token in a
// keyring of the test's own: a pasted AniList link fills the form, the rows of the volume-plan editor complete
// on Enter, and the contribution is sent and leads the user's own list.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { foundOnAniList, newSeriesFromLink, USER } from "../test/fakes/service";
import { keyringMissing, shot } from "./harness";
import { openSignedIn, startSignedIn, type SignedIn } from "./signedIn";

const LINK = "https://anilist.co/manga/4242";
const FOUND = foundOnAniList({
  volumes: 3,
  chapters: 20,
  genres: ["Drama"],
  volumePlan: [{ n: 1, chapters: [1, 2, 3, 4, 5, 6, 7, 8] }],
});

const skip = keyringMissing();
let site: SignedIn;
beforeAll(async () => {
  if (skip) return;
  site = await startSignedIn(USER, "tok-mika", {
    prepare: (service) => {
      service.lookups[LINK] = FOUND;
    },
  });
});
afterAll(async () => {
  await site?.close();
});

describe.skipIf(skip)("contributing", () => {
  it("fills the form from a pasted link, completes rows on Enter, and sends the new series", async () => {
    const { page, context, errors } = await site.h.newPage();
    await openSignedIn(page, site.h.base, USER);
    await page.locator('[data-section="requests"]').click();
    await page.getByRole("tab", { name: "Contribute" }).click();
    const form = page.getByRole("form", { name: "Contribute" });
    const link = form.getByLabel("Paste the series' link");
    await link.evaluate((el, text) => {
      const data = new DataTransfer();
      data.setData("text/plain", text);
      el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    }, LINK);
    await form.getByRole("group", { name: "Found on AniList" }).waitFor();
    expect(await form.getByLabel("Title", { exact: true }).inputValue()).toBe("Salt Roads");
    const row = (n: number) => form.getByRole("textbox", { name: `Volume ${n} chapters` });
    expect(await row(1).inputValue()).toBe("1-8");
    expect(await row(3).inputValue()).toBe("");

    await row(2).fill("12");
    await row(2).press("Enter");
    expect(await row(2).inputValue()).toBe("9-12");
    expect(await row(3).inputValue()).toBe("13-");
    await row(3).fill("13-20");
    await shot(page, "contribute-filled", { fullPage: true });

    await form.getByRole("button", { name: "Send for review" }).click();
    await form.getByText("Sent “Salt Roads” for review. +10 pts if it's approved.").waitFor();
    expect(site.service.requests("POST /api/contrib/submit").map((r) => r.body)).toEqual([
      newSeriesFromLink(LINK, {
        ...FOUND.fields,
        volumePlan: [
          { n: 1, chapters: [1, 2, 3, 4, 5, 6, 7, 8] },
          { n: 2, chapters: [9, 10, 11, 12] },
          { n: 3, chapters: [13, 14, 15, 16, 17, 18, 19, 20] },
        ],
      }),
    ]);
    const mine = page.getByRole("region", { name: "Your contributions" });
    await mine.getByRole("listitem").first().getByText("Salt Roads").waitFor();
    await shot(page, "contribute-sent", { fullPage: true });
    expect(errors).toEqual([]);
    await context.close();
  });
});
