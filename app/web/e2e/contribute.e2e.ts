// The Contribute tab against a local stand-in of the web service (PAGELIN_SITE_API), the user's token in a
// keyring of the test's own: a pasted AniList link fills the form, the rows of the volume-plan editor complete
// on Enter, and the contribution is sent and leads the user's own list.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { FakeService, type ServiceUser } from "../test/fakes/service";
import { keyringAvailable, startHarness, startKeyring, storeSecret, type Harness, type Keyring } from "./harness";

const shots = resolve(process.env.PAGELIN_SHOTS ?? resolve(__dirname, "../../../build-test/e2e-shots"));
const shot = async (page: Page, name: string) => {
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: resolve(shots, `${name}.png`), fullPage: true });
};
const USER: ServiceUser = { id: "u1", email: "mika@example.org", name: "Mika" };
const LINK = "https://anilist.co/manga/4242";

const skip = keyringAvailable() ? false : "needs dbus-daemon, gnome-keyring, secret-tool and dbus-send";
let service: FakeService;
let keyring: Keyring;
let h: Harness;
beforeAll(async () => {
  if (skip) return;
  service = await FakeService.start();
  service.lookups[LINK] = {
    source: "AniList",
    fields: {
      title: "Salt Roads",
      author: "K. Ito",
      status: "Ongoing",
      volumes: 3,
      chapters: 20,
      genres: ["Drama"],
      volumePlan: [{ n: 1, chapters: [1, 2, 3, 4, 5, 6, 7, 8] }],
    },
  };
  keyring = await startKeyring();
  storeSecret(keyring, "account.token", service.signIn(USER, "tok-mika"));
  h = await startHarness({ env: { PAGELIN_SITE_API: service.url, ...keyring.env } });
});
afterAll(async () => {
  await h?.close();
  keyring?.close();
  await service?.close();
});

describe.skipIf(skip)("contributing", () => {
  it("fills the form from a pasted link, completes rows on Enter, and sends the new series", async () => {
    const { page, context, errors } = await h.newPage();
    await page.goto(h.base);
    await page.evaluate((user) => localStorage.setItem("pagelin.desktop.auth", JSON.stringify({ user })), USER);
    await page.reload();
    await page.getByRole("navigation", { name: "Sections" }).waitFor();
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
    await shot(page, "contribute-filled");

    await form.getByRole("button", { name: "Send for review" }).click();
    await form.getByText("Sent “Salt Roads” for review. +10 pts if it's approved.").waitFor();
    expect(service.requests("POST /api/contrib/submit").map((r) => r.body)).toEqual([
      {
        kind: "new",
        series_id: null,
        series_title: null,
        link: LINK,
        note: null,
        fields: {
          title: "Salt Roads",
          author: "K. Ito",
          status: "Ongoing",
          volumes: 3,
          chapters: 20,
          genres: ["Drama"],
          volumePlan: [
            { n: 1, chapters: [1, 2, 3, 4, 5, 6, 7, 8] },
            { n: 2, chapters: [9, 10, 11, 12] },
            { n: 3, chapters: [13, 14, 15, 16, 17, 18, 19, 20] },
          ],
        },
      },
    ]);
    const mine = page.getByRole("region", { name: "Your contributions" });
    await mine.getByRole("listitem").first().getByText("Salt Roads").waitFor();
    await shot(page, "contribute-sent");
    expect(errors).toEqual([]);
    await context.close();
  });
});
