// The Contribute tab against the local stand-in: the plan editor's keys, a link read into the form and sent,
// a fix that sends only what changed, "Fix it instead", drafts, the checks' focus, and the user's own list.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { keepAccountToken } from "../src/account/token";
import type { CatalogueSeries } from "../src/catalog/types";
import { askRequests } from "../src/contrib/ask";
import { Features } from "./fakes/features";
import RequestsView from "../src/views/requests/RequestsView";
import { fakeAccount } from "./fakeAccount";
import { foundOnAniList, newSeriesFromLink } from "./fakes/service";
import { until } from "./fakes/until";
import { USER, withFakeService } from "./fakes/withService";

const LINK = "https://anilist.co/manga/4242";
const fake = withFakeService();
beforeEach(async () => {
  fake.service.accounts.clear();
  fake.service.lookups = {};
  localStorage.setItem("pagelin.desktop.auth", JSON.stringify({ user: USER }));
  await keepAccountToken(fake.service.signIn(USER, "tok-u1"));
});

const HARBOR: CatalogueSeries = {
  id: "h1",
  title: "Harbor Lights",
  author: "A. Mori",
  vols: 5,
  genres: ["Drama", "Romance"],
};
const harborPlan = [1, 2, 3, 4, 5].map((n) => ({ n, chapters: [n * 3 - 2, n * 3 - 1, n * 3] }));

const openRankings = vi.fn();

function View() {
  const account = fakeAccount(USER);
  const catalogue = {
    list: [HARBOR, { id: "b2", title: "Blue Tide", genres: ["Action"] }],
    refresh: vi.fn(() => Promise.resolve()),
    withPlan: vi.fn(async (s: CatalogueSeries) => (s.id === "h1" ? { ...s, volumePlan: harborPlan } : s)),
  };
  return (
    <Features given={{ account, catalogue, nav: { openView: vi.fn() }, community: { openRankings } }}>
      <RequestsView />
    </Features>
  );
}

const contribute = () => screen.getByRole("form", { name: "Contribute" });
const row = (n: number) =>
  within(contribute()).getByRole("textbox", { name: `Volume ${n} chapters` }) as HTMLInputElement;
const type = (el: HTMLElement, value: string) => fireEvent.change(el, { target: { value } });

async function openTab() {
  render(<View />);
  fireEvent.click(screen.getByRole("tab", { name: "Contribute" }));
  return contribute();
}

describe("the Contribute tab", () => {
  it("completes a row on Enter and pre-fills the next, guessing empty rows from the ones before", async () => {
    const f = await openTab();
    fireEvent.click(within(f).getByRole("button", { name: "No link? Fill it in by hand" }));
    type(within(f).getByRole("textbox", { name: "Volumes" }), "3");
    type(row(1), "1-8");
    type(row(2), "12");
    fireEvent.keyDown(row(2), { key: "Enter" });
    expect(row(2).value).toBe("9-12");
    expect(row(3).value).toBe("13-");
    expect(document.activeElement).toBe(row(3));
    // An open range counts as empty: Enter takes the guess from the sizes before (8 and 4 → 6).
    fireEvent.keyDown(row(3), { key: "Enter" });
    expect(row(3).value).toBe("13-18");
    // Enter on the last row adds a volume and moves to it.
    expect(row(4).value).toBe("19-");
    expect(document.activeElement).toBe(row(4));
    fireEvent.keyDown(row(4), { key: "ArrowUp" });
    expect(document.activeElement).toBe(row(3));
    // Rows take only the characters a chapter list is written with.
    type(row(4), "19-2a0");
    expect(row(4).value).toBe("19-20");
    expect(within(f).getByText("2 ch")).toBeTruthy();
  });

  it("writes the plan as lines in text mode, remembered for the next opening", async () => {
    const f = await openTab();
    fireEvent.click(within(f).getByRole("button", { name: "No link? Fill it in by hand" }));
    type(within(f).getByRole("textbox", { name: "Volumes" }), "1");
    type(row(1), "1-8");
    fireEvent.click(within(f).getByRole("button", { name: "Text" }));
    const text = within(f).getByRole("textbox", { name: /one line per volume/ }) as HTMLTextAreaElement;
    expect(text.value).toBe("Volume 1: 1-8");
    text.setSelectionRange(text.value.length, text.value.length);
    fireEvent.keyDown(text, { key: "Enter" });
    expect(text.value).toBe("Volume 1: 1-8\nVolume 2: 9-");
    type(text, "Volume 1: 1-8\n9-14");
    fireEvent.click(within(f).getByRole("button", { name: "Rows" }));
    expect(row(2).value).toBe("9-14");
    expect(localStorage.getItem("pagelin.contrib.planMode")).toBe("rows");
    fireEvent.click(within(f).getByRole("button", { name: "Text" }));
    expect(localStorage.getItem("pagelin.contrib.planMode")).toBe("text");
  });

  it("reads a pasted link into the form, sends it and lists it first in the user's contributions", async () => {
    const found = foundOnAniList({ volumes: 2, volumePlan: [{ n: 1, chapters: [1, 2, 3] }] });
    fake.service.lookups[LINK] = found;
    const f = await openTab();
    fireEvent.paste(within(f).getByLabelText("Paste the series' link"), { clipboardData: { getData: () => LINK } });
    await within(f).findByRole("group", { name: "Found on AniList" });
    expect((within(f).getByLabelText("Title") as HTMLInputElement).value).toBe("Salt Roads");
    expect(row(1).value).toBe("1-3");
    // The link lists two volumes: a third is asked about first.
    fireEvent.click(within(f).getByRole("button", { name: "Add a volume" }));
    expect(within(f).getByText(/AniList lists 2 volumes for this series\. Are you sure it has 3\?/)).toBeTruthy();
    fireEvent.click(within(f).getByRole("button", { name: "Keep 2" }));
    type(row(2), "4-6");
    fireEvent.click(within(f).getByRole("button", { name: "Send for review" }));
    await within(f).findByText("Sent “Salt Roads” for review. +10 pts if it's approved.");
    const sent = fake.service.requests("POST /api/contrib/submit")[0].body as Record<string, unknown>;
    expect(sent).toEqual(
      newSeriesFromLink(LINK, {
        ...found.fields,
        volumePlan: [
          { n: 1, chapters: [1, 2, 3] },
          { n: 2, chapters: [4, 5, 6] },
        ],
      }),
    );
    const mine = screen.getByRole("region", { name: "Your contributions" });
    const first = (await within(mine).findAllByRole("listitem"))[0];
    expect(first.textContent).toContain("Salt Roads");
    expect(first.textContent).toContain("Just now");
    expect(localStorage.getItem("pagelin.contrib.draft")).toBeNull();
  });

  it("sends a fix of one volume with the series it fixes, marked as changed with a way back", async () => {
    const f = await openTab();
    fireEvent.click(within(f).getByRole("button", { name: /Fix a series/ }));
    type(within(f).getByRole("textbox", { name: "Series to fix" }), "harbor");
    fireEvent.click(within(f).getByRole("button", { name: /Harbor Lights/ }));
    await until(() => row(4).value === "10-12");
    type(row(4), "10-12, 12.5");
    expect(within(f).getByText("Was: 10-12")).toBeTruthy();
    expect(within(f).getByText("1 field changed · 0 of 10 in review")).toBeTruthy();
    fireEvent.click(within(f).getByRole("button", { name: "Send for review" }));
    await within(f).findByText("Sent “Harbor Lights” for review. +3 pts if it's approved.");
    expect(fake.service.requests("POST /api/contrib/submit")[0].body).toMatchObject({
      kind: "edit",
      series_id: "h1",
      series_title: "Harbor Lights",
      fields: { volumePlan: [{ n: 4, chapters: [10, 11, 12, "12.5"] }] },
    });
  });

  it("offers a fix of the series a new one's title names", async () => {
    const f = await openTab();
    fireEvent.click(within(f).getByRole("button", { name: "No link? Fill it in by hand" }));
    type(within(f).getByLabelText("Title"), "harbor lights");
    expect(within(f).getByText("Harbor Lights is already in the catalog.")).toBeTruthy();
    fireEvent.click(within(f).getByRole("button", { name: "Fix it instead" }));
    expect(
      within(f)
        .getByRole("button", { name: /Fix a series/ })
        .getAttribute("aria-pressed"),
    ).toBe("true");
    expect(within(f).getByRole("button", { name: "Change" })).toBeTruthy();
    expect((within(f).getByLabelText("Title") as HTMLInputElement).value).toBe("Harbor Lights");
  });

  it("focuses the first field the checks name, and sends nothing", async () => {
    const f = await openTab();
    fireEvent.click(within(f).getByRole("button", { name: "No link? Fill it in by hand" }));
    const details = within(f).getByRole("button", { name: /^Series details/ });
    expect(details.textContent).toBe("Series details Title, author, status, genres…");
    type(within(f).getByLabelText("Author"), "K. Ito");
    expect(details.textContent).toBe("Series details Title missing");
    fireEvent.click(within(f).getByRole("button", { name: "Send for review" }));
    expect(within(f).getByText("Add a link so the team can check the series.")).toBeTruthy();
    expect(within(f).getByText("How many volumes does it have?")).toBeTruthy();
    expect(within(f).getByText("Add the series title.")).toBeTruthy();
    expect(document.activeElement).toBe(within(f).getByLabelText("Paste the series' link"));
    expect(fake.service.requests("POST /api/contrib/submit")).toHaveLength(0);
  });

  it("picks up a draft on a plain opening, not when another view asks for a series", async () => {
    const first = render(<View />);
    fireEvent.click(screen.getByRole("tab", { name: "Contribute" }));
    fireEvent.click(within(contribute()).getByRole("button", { name: "No link? Fill it in by hand" }));
    type(within(contribute()).getByLabelText("Title"), "Paper Moons");
    first.unmount();

    const again = render(<View />);
    fireEvent.click(screen.getByRole("tab", { name: "Contribute" }));
    expect(within(contribute()).getByText(/Picked up where you left off\./)).toBeTruthy();
    expect((within(contribute()).getByLabelText("Title") as HTMLInputElement).value).toBe("Paper Moons");
    again.unmount();

    render(<View />);
    act(() => askRequests({ fix: "h1", volumes: { 6: "16-18" } }));
    // The suggested volume is kept once the series' whole plan comes.
    await until(() => screen.queryByRole("form", { name: "Contribute" }) !== null && row(5).value === "13-15");
    expect(row(6).value).toBe("16-18");
    expect(within(contribute()).queryByText(/Picked up where you left off/)).toBeNull();
    // Back from another tab, the edits stand: the ask was taken once.
    type(row(6), "16-19");
    fireEvent.click(screen.getByRole("tab", { name: "Requests" }));
    fireEvent.click(screen.getByRole("tab", { name: "Contribute" }));
    await until(() => row(6).value === "16-19");
    expect(within(contribute()).getByText(/Picked up where you left off\./)).toBeTruthy();
  });

  it("says why a send failed and keeps the form", async () => {
    fake.service.script("POST /api/contrib/submit", { status: 503, raw: "down" });
    const f = await openTab();
    fireEvent.click(within(f).getByRole("button", { name: /Fix a series/ }));
    type(within(f).getByRole("textbox", { name: "Series to fix" }), "harbor");
    fireEvent.click(within(f).getByRole("button", { name: /Harbor Lights/ }));
    // Typed before the whole plan arrives: the plan does not undo it.
    type(within(f).getByLabelText("Author"), "Aki Mori");
    await until(() => row(5).value === "13-15");
    fireEvent.click(within(f).getByRole("button", { name: "Send for review" }));
    await within(f).findByText("Contributions aren't available right now. Try again later.");
    expect((within(f).getByLabelText("Author") as HTMLInputElement).value).toBe("Aki Mori");
  });

  it("withdraws a contribution in review once confirmed", async () => {
    fake.service.account("u1").contrib = {
      admin: false,
      items: [
        { id: "k1", kind: "new", status: "pending", series_title: "Salt Roads", fields: { title: "Salt Roads" } },
      ],
    };
    await openTab();
    const mine = await screen.findByRole("region", { name: "Your contributions" });
    fireEvent.click(await within(mine).findByRole("button", { name: "Withdraw" }));
    fireEvent.click(within(mine).getByRole("button", { name: "Yes, withdraw" }));
    await within(mine).findByText(/Nothing sent yet\./);
    expect(fake.service.requests("DELETE /api/contrib/item/k1")).toHaveLength(1);
    // The rankings open on the contributors' board.
    fireEvent.click(within(mine).getByRole("button", { name: "See the contributors' rankings" }));
    expect(openRankings).toHaveBeenCalledWith("points");
  });

  it("details a sent fix as old and new values, eight volumes at first", async () => {
    fake.service.account("u1").contrib = {
      admin: false,
      items: [
        {
          id: "k2",
          kind: "edit",
          status: "rejected",
          reason: "The site says otherwise.",
          series_id: "h1",
          series_title: "Harbor Lights",
          fields: {
            author: "Aki Mori",
            volumePlan: Array.from({ length: 10 }, (_, i) => ({ n: i + 1, chapters: [i * 2 + 1, i * 2 + 2] })),
          },
        },
      ],
    };
    await openTab();
    const mine = await screen.findByRole("region", { name: "Your contributions" });
    fireEvent.click(await within(mine).findByRole("button", { name: "10 volumes of chapters · author" }));
    expect(within(mine).getByText("A. Mori → Aki Mori")).toBeTruthy();
    expect(within(mine).getByText("Vol. 8")).toBeTruthy();
    expect(within(mine).queryByText("Vol. 9")).toBeNull();
    fireEvent.click(within(mine).getByRole("button", { name: "+2 more volumes" }));
    expect(within(mine).getByText("19-20")).toBeTruthy();
    expect(within(mine).getByText("Reviewer: The site says otherwise.")).toBeTruthy();
  });
});
