// The Requests view against the local stand-in: signed out, the board's filters and groups, the fallbacks when
// the board or both lists fail, the list kept for a reopened tab, the form and the privacy switch.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { keepAccountToken } from "../src/account/token";
import { Features } from "./fakes/features";
import RequestsView from "../src/views/requests/RequestsView";
import { askRequests } from "../src/contrib/ask";
import { discover } from "../src/discover/discoverState";
import { fakeAccount } from "./fakeAccount";
import { until } from "./fakes/until";
import { USER, withFakeService } from "./fakes/withService";

const fake = withFakeService();
beforeEach(async () => {
  fake.service.accounts.clear();
  localStorage.setItem("pagelin.desktop.auth", JSON.stringify({ user: USER }));
  await keepAccountToken(fake.service.signIn(USER, "tok-u1"));
});

const catalogue = [{ id: "h1", title: "Harbor Lights", author: "A. Mori", coverImage: "https://c.test/h.jpg" }];
const refreshCatalogue = vi.fn(() => Promise.resolve());
function View({
  signedIn = true,
  showSignIn = () => {},
  openView = () => {},
}: {
  signedIn?: boolean;
  showSignIn?: () => void;
  openView?: (id: string) => void;
}) {
  const account = { ...fakeAccount(signedIn ? USER : null), showSignIn };
  const given = {
    account,
    nav: { openView },
    catalogue: { list: catalogue, refresh: refreshCatalogue, withPlan: async (s: unknown) => s },
  };
  return (
    <Features given={given}>
      <RequestsView />
    </Features>
  );
}
const board = () => screen.getByRole("region", { name: "Community board" });
const filter = (name: RegExp) => within(board()).getByRole("button", { name });

/** Requests of another account: the board shows the public ones. */
function others(...list: Record<string, unknown>[]) {
  fake.service.signIn({ id: "u2", email: "ren@example.org", name: "Ren" });
  fake.service.account("u2").requests = list;
}

describe("the Requests view", () => {
  it("asks for an account when signed out", () => {
    const showSignIn = vi.fn();
    render(<View signedIn={false} showSignIn={showSignIn} />);
    expect(screen.getByRole("heading", { name: "Sign in to send a request" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect(showSignIn).toHaveBeenCalledOnce();
    expect(fake.service.log).toHaveLength(0);
  });

  it("groups the board with counts, hides empty groups under All but Active, and says when one is empty", async () => {
    others(
      { id: "o1", title: "Harbor Lights", type: "series", status: "completed", created: 1_700_000_000 },
      { id: "o2", title: "Offline mode", type: "feature", status: "in_progress" },
      { id: "o3", title: "Hidden", type: "feature", status: "new", private: true },
      { id: "o4", title: "Odd one", type: "???", status: "???" },
    );
    fake.service.account("u1").requests = [
      { id: "m1", title: "Crash on start", type: "bug", status: "new", private: true },
    ];
    render(<View />);
    await within(board()).findByText("Crash on start");
    expect(filter(/^All/).textContent).toBe("All 4");
    expect(filter(/^Active/).textContent).toBe("Active 3");
    expect(filter(/^Completed/).textContent).toBe("Completed 1");
    expect(filter(/^Declined/).textContent).toBe("Declined 0");
    const groups = () =>
      within(board())
        .queryAllByRole("region")
        .map((g) => g.getAttribute("aria-label"));
    expect(groups()).toEqual(["Active", "Completed"]);
    // A series request shows the matching catalogue cover; the user's own says "You" and "Private".
    const completed = within(board()).getByRole("region", { name: "Completed" });
    expect(completed.querySelector(".pln-request-cover")).not.toBeNull();
    expect(within(board()).getByText("Bug · You · Private")).toBeTruthy();

    fireEvent.click(within(board()).getByRole("button", { name: "Mine" }));
    expect(filter(/^All/).textContent).toBe("All 1");
    fireEvent.click(filter(/^Completed/));
    expect(within(board()).getByText("No completed requests yet.")).toBeTruthy();
    fireEvent.click(filter(/^Declined/));
    expect(within(board()).getByText("Nothing declined.")).toBeTruthy();
  });

  it("shows the user's own when the board fails, says so when both fail, and shows the kept list on reopening", async () => {
    fake.service.account("u1").requests = [{ id: "m1", title: "Dark mode", type: "feature" }];
    fake.service.script("GET /api/requests/all", { status: 500, raw: "" });
    const first = render(<View />);
    await within(board()).findByText("Dark mode");
    expect(within(board()).getByText(/You/)).toBeTruthy();
    first.unmount();

    // Reopened: the kept list shows while both calls fail.
    fake.service.script("GET /api/requests/mine", { status: 500, raw: "" });
    fake.service.script("GET /api/requests/all", { status: 500, raw: "" });
    render(<View />);
    expect(within(board()).getByText("Dark mode")).toBeTruthy();
    await until(() => fake.service.requests("GET /api/requests/mine").length === 2, "the second load");
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(within(board()).getByText("Dark mode")).toBeTruthy();
  });

  it("says so when nothing could be loaded", async () => {
    fake.service.script("GET /api/requests/mine", { status: 500, raw: "" });
    fake.service.script("GET /api/requests/all", { status: 500, raw: "" });
    render(<View />);
    await within(board()).findByText("Could not load your requests.");
  });

  it("sends a private request, shows it first and clears the form; a refusal keeps its sentence", async () => {
    render(<View />);
    const form = screen.getByRole("form", { name: "Ask for a series or a feature" });
    fireEvent.click(within(form).getByRole("button", { name: "Send request" }));
    expect(within(form).getByRole("alert").textContent).toBe("Add a title for your request.");

    fireEvent.click(within(form).getByRole("button", { name: "Feature" }));
    const title = within(form).getByPlaceholderText("What would you like to see?");
    fireEvent.change(title, { target: { value: "Read\u200B aloud\u0007" } });
    expect((title as HTMLInputElement).value).toBe("Read aloud");
    expect(within(form).getByText("10/120")).toBeTruthy();
    fireEvent.change(within(form).getByRole("textbox", { name: /Details/ }), {
      target: { value: "Line one\nline two" },
    });
    fireEvent.click(within(form).getByRole("switch"));
    expect(within(form).getByText("Only you and the Pagelin team can see it.")).toBeTruthy();
    fireEvent.click(within(form).getByRole("button", { name: "Send request" }));
    await within(board()).findByText("Read aloud");
    expect(fake.service.requests("POST /api/requests")[0].body).toEqual({
      type: "feature",
      title: "Read aloud",
      body: "Line one\nline two",
      private: true,
    });
    expect((title as HTMLInputElement).value).toBe("");
    expect(within(board()).getAllByRole("listitem")[0].textContent).toContain("Read aloud");

    fake.service.script("POST /api/requests", { status: 429, body: { detail: "Slow down a little." } });
    fireEvent.change(title, { target: { value: "Another" } });
    fireEvent.click(within(form).getByRole("button", { name: "Send request" }));
    await within(form).findByText("Slow down a little.");
  });

  it("switches a request's privacy, and says so when it can't", async () => {
    fake.service.account("u1").requests = [{ id: "r1", title: "Dark mode", type: "feature", private: true }];
    render(<View />);
    fireEvent.click(await within(board()).findByRole("button", { name: "Make public" }));
    await within(board()).findByRole("button", { name: "Make private" });
    expect(fake.service.requests("POST /api/requests/r1/privacy")[0].body).toEqual({ private: false });
    fake.service.script("POST /api/requests/r1/privacy", { status: 500, raw: "" });
    fireEvent.click(within(board()).getByRole("button", { name: "Make private" }));
    await within(board()).findByText("Could not update this request.");
  });
});

describe("the Review tab", () => {
  const QUEUE = [
    {
      id: "k1",
      kind: "edit",
      by: "Ren",
      series_id: "h1",
      series_title: "Harbor Lights",
      fields: { author: "Aki Mori", volumes: 4 },
      link: "https://anilist.co/manga/123",
      note: "Volume 4 is out.",
    },
    { id: "k2", kind: "new", by: "Sol", fields: { title: "Glass Garden" } },
  ];
  beforeEach(() => {
    refreshCatalogue.mockClear();
    fake.service.account("u1").contrib.admin = true;
    fake.service.contribQueue = structuredClone(QUEUE);
  });
  const item = (name: string) => screen.getByRole("listitem", { name });
  const openReview = async () => {
    render(<View />);
    fireEvent.click(await screen.findByRole("tab", { name: "Review" }));
  };

  it("shows only to reviewers", async () => {
    fake.service.account("u1").contrib.admin = false;
    render(<View />);
    await until(() => fake.service.requests("GET /api/contrib/mine").length === 1, "the contributions");
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(screen.queryByRole("tab", { name: "Review" })).toBeNull();
  });

  it("lists the queue with its changes, and approves an edited item with the fields and reason", async () => {
    await openReview();
    await screen.findByRole("listitem", { name: "Harbor Lights" });
    expect(within(item("Harbor Lights")).getByText("by Ren")).toBeTruthy();
    expect(within(item("Harbor Lights")).getByText("Source: https://anilist.co/manga/123")).toBeTruthy();
    expect(within(item("Harbor Lights")).getByText("Note: Volume 4 is out.")).toBeTruthy();
    // Old → new against the catalogue entry.
    expect(within(item("Harbor Lights")).getByText("A. Mori →")).toBeTruthy();
    expect(within(item("Harbor Lights")).getByText("empty →")).toBeTruthy();

    fireEvent.click(within(item("Glass Garden")).getByRole("button", { name: "Edit before approving" }));
    fireEvent.change(within(item("Glass Garden")).getByRole("textbox", { name: "Title" }), {
      target: { value: "The Glass Garden" },
    });
    fireEvent.change(within(item("Glass Garden")).getByRole("textbox", { name: "Reason" }), {
      target: { value: " Fixed the article. " },
    });
    fireEvent.click(within(item("Glass Garden")).getByRole("button", { name: "Approve" }));
    await until(() => screen.queryByRole("listitem", { name: "Glass Garden" }) === null, "the item leaving");
    expect(fake.service.requests("POST /api/contrib/item/k2/review")[0].body).toEqual({
      action: "approve",
      reason: "Fixed the article.",
      fields: { title: "The Glass Garden" },
    });
    // The user's contributions and the catalogue are asked again after a review.
    await until(() => fake.service.requests("GET /api/contrib/mine").length === 2, "the contributions reloaded");
    expect(refreshCatalogue).toHaveBeenCalledOnce();
  });

  it("declines without fields, says when the review could not be saved, and when the queue is empty", async () => {
    await openReview();
    await screen.findByRole("listitem", { name: "Harbor Lights" });
    fake.service.script("POST /api/contrib/item/k1/review", { status: 500, raw: "" });
    fireEvent.click(within(item("Harbor Lights")).getByRole("button", { name: "Decline" }));
    await within(item("Harbor Lights")).findByText("Could not save the review.");
    fireEvent.click(within(item("Harbor Lights")).getByRole("button", { name: "Decline" }));
    await until(() => screen.queryByRole("listitem", { name: "Harbor Lights" }) === null, "the item leaving");
    expect(fake.service.requests("POST /api/contrib/item/k1/review")[1].body).toEqual({
      action: "reject",
      reason: null,
    });
    fireEvent.click(within(item("Glass Garden")).getByRole("button", { name: "Decline" }));
    await screen.findByText("Nothing waiting for review.");
  });

  it("says so when the queue can't be read", async () => {
    fake.service.script("GET /api/contrib/queue", { status: 500, raw: "" });
    await openReview();
    await screen.findByText("Could not load the queue.");
  });

  it("opens as other views ask: a prefilled request, a title to add, or a tab, each taken once", async () => {
    render(<View />);
    act(() => askRequests({ request: { title: "Salt Roads", type: "series" } }));
    const form = screen.getByRole("form", { name: "Ask for a series or a feature" });
    expect((within(form).getByPlaceholderText("Series title") as HTMLInputElement).value).toBe("Salt Roads");
    act(() => askRequests({ add: "Paper Moons" }));
    expect(screen.getByRole("tab", { name: "Contribute" }).getAttribute("aria-selected")).toBe("true");
    expect((screen.getByLabelText("Title") as HTMLInputElement).value).toBe("Paper Moons");
    // The tab the user picks next stays: the ask was taken.
    fireEvent.click(screen.getByRole("tab", { name: "Requests" }));
    expect(screen.getByRole("tab", { name: "Requests" }).getAttribute("aria-selected")).toBe("true");
  });

  it("opens a series request's catalogue series in Discover", async () => {
    fake.service.account("u1").requests = [{ id: "r1", title: "harbor lights", type: "series" }];
    const openView = vi.fn();
    render(<View openView={openView} />);
    fireEvent.click(await within(board()).findByRole("button", { name: "Open series" }));
    expect(openView).toHaveBeenCalledWith("discover");
    expect(discover.state().openId).toBe("h1");
  });
});
