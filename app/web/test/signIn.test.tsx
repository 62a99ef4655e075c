// Signing the desktop in: the link screen against the local stand-in (the approval page opened once, polls
// every 2500 ms, failures shown while polling goes on, a new code restarting it, closing stopping it), the
// account shown in Settings and the rail, and signing out.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LINKED_TEXT, SIGNED_UP_TEXT, useAccountRoot, type AccountState } from "../src/account/useAccount";
import { AccountSection } from "../src/views/settings/sections/AccountSection";
import SignInOverlay from "../src/views/signIn/SignInOverlay";
import { AccountButton } from "../src/shell/rail/AccountButton";
import { SITE_ORIGIN } from "../src/transport/site";
import { bridge } from "./fakeBridge";
import { FakeService, type ServiceUser } from "./fakes/service";
import { fakeKeyring, routeShellFetch } from "./fakes/shellFetch";
import { until as waitUntil } from "./fakes/until";
import { fakeAccount } from "./fakeAccount";

const USER: ServiceUser = { id: "u7", email: "ren@example.org", name: "Ren" };
let service: FakeService;
let keyring: ReturnType<typeof fakeKeyring>;
let opened: string[];
let toast: ReturnType<typeof vi.fn>;

// A stand-in of its own per test: a request a closed screen left under way never lands in the next test's log.
beforeEach(async () => {
  service = await FakeService.start();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
  bridge.reset();
  routeShellFetch(bridge, () => service.url);
  keyring = fakeKeyring(bridge);
  opened = [];
  bridge.on("plugin:opener|open_url", ({ url }) => void opened.push(url as string));
  toast = vi.fn();
});
afterEach(async () => {
  vi.useRealTimers();
  await service.close();
});

const until = (cond: () => boolean, what?: string) =>
  waitUntil(cond, what, () => act(() => new Promise((r) => setImmediate(r))));
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const polls = () => service.requests("POST /api/desktop/poll");
const status = () => screen.getByRole("status").textContent ?? "";
const codeButton = () => screen.getByRole("button", { name: "Desktop link code" });

function Harness() {
  const root = useAccountRoot(toast);
  return (
    <>
      <button type="button" onClick={root.account.signOut}>
        Sign out
      </button>
      <span data-testid="user">{root.account.user?.name ?? "signed out"}</span>
      <button type="button" onClick={root.account.showSignIn}>
        Open sign-in
      </button>
      {root.signInShown && <SignInOverlay account={root.account} onClose={root.hideSignIn} onLinked={root.onLinked} />}
    </>
  );
}

async function openLinkScreen() {
  render(<Harness />);
  fireEvent.click(screen.getByRole("button", { name: "Open sign-in" }));
  await until(
    () =>
      service.lastCode() !== null &&
      screen.queryByRole("button", { name: "Desktop link code" })?.textContent === service.lastCode(),
    "a code",
  );
  return service.lastCode()!;
}

describe("the link screen", () => {
  it("opens the approval page once, waits, and signs in once the code is approved", async () => {
    const code = await openLinkScreen();
    expect(opened).toEqual([`${SITE_ORIGIN}/desktop-login.html?code=${encodeURIComponent(code)}`]);
    await until(() => polls().length === 1, "the first poll");
    expect(status()).toBe("Waiting for approval in browser…");
    await advance(2500);
    await until(() => polls().length === 2);
    expect(polls().every((p) => (p.body as { code: string }).code === code)).toBe(true);

    service.approve(code, USER);
    await advance(2500);
    await until(() => screen.getByTestId("user").textContent === "Ren", "the sign-in");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(toast).toHaveBeenCalledTimes(1);
    expect(toast).toHaveBeenCalledWith(LINKED_TEXT, "success", 7000);
    // The token went to the keyring; the stored record holds the user only.
    const token = keyring.held.get("account.token")!;
    expect(token).toMatch(/^tok-/);
    expect(localStorage.getItem("pagelin.desktop.auth")).toBe(JSON.stringify({ user: USER }));
    const after = polls().length;
    await advance(10_000);
    await until(() => true);
    expect(polls().length).toBe(after);
    expect(opened).toHaveLength(1);
  });

  it("shows a failed poll while polling goes on, and the next answer replaces it", async () => {
    service.script(
      "POST /api/desktop/poll",
      { status: 500, body: { detail: "ignored: the first poll is quiet" } },
      { status: 503, body: { detail: "The link service is busy." } },
      { status: 502, raw: "<html>" },
    );
    await openLinkScreen();
    await until(() => polls().length === 1);
    expect(status()).toBe("Waiting for approval in browser…");
    await advance(2500);
    await until(() => status() === "The link service is busy.");
    await advance(2500);
    await until(() => status() === "Desktop link failed (502)");
    await advance(2500);
    await until(() => status() === "Waiting for approval in browser…");
    expect(polls()).toHaveLength(4);
  });

  it("marks the invalid and expired codes in the error colour", async () => {
    await openLinkScreen();
    service.script("POST /api/desktop/poll", {
      status: 404,
      body: { detail: "This link code is invalid or expired." },
    });
    await advance(2500);
    await until(() => status() === "This link code is invalid or expired.");
    expect(screen.getByRole("status").className).toContain("pln-desklink-status-error");
  });

  it("restarts polling for a new code without opening the browser again, and stops when closed", async () => {
    const first = await openLinkScreen();
    fireEvent.click(screen.getByRole("button", { name: "Generate new code" }));
    await until(() => service.lastCode() !== first && codeButton().textContent === service.lastCode(), "the new code");
    const second = service.lastCode()!;
    const pollsOf = (code: string) => polls().filter((p) => (p.body as { code: string }).code === code).length;
    await until(() => pollsOf(second) === 1, "the new code's first poll");
    const firstPolls = pollsOf(first);
    await advance(2500);
    await until(() => pollsOf(second) === 2, "the new code's next poll");
    expect(pollsOf(first)).toBe(firstPolls);
    expect(opened).toHaveLength(1);

    fireEvent.click(screen.getByRole("button", { name: "Close ✕" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    const closedAt = polls().length;
    await advance(10_000);
    await until(() => true);
    expect(polls().length).toBe(closedAt);
    // Reopening makes a new code and opens the browser again.
    fireEvent.click(screen.getByRole("button", { name: "Open sign-in" }));
    await until(() => opened.length === 2, "the browser");
    expect(service.lastCode()).not.toBe(second);
  });

  it("thanks for a new account when it was created from here", async () => {
    const code = await openLinkScreen();
    fireEvent.click(screen.getByRole("button", { name: "Create a free account" }));
    await until(() => opened.length === 2, "the browser");
    expect(opened[1]).toBe(`${SITE_ORIGIN}/desktop-login.html?signup=1`);
    service.approve(code, USER);
    await advance(2500);
    await until(() => toast.mock.calls.length === 1, "the toast");
    expect(toast).toHaveBeenCalledWith(SIGNED_UP_TEXT, "success", 7000);
  });

  it.each<[string, () => void, string, boolean]>([
    [
      "a failing service",
      () => service.script("POST /api/desktop/start", { status: 503, body: {} }),
      "Could not create desktop link code (503)",
      true,
    ],
    [
      "an unreachable site",
      () => routeShellFetch(bridge, () => "http://127.0.0.1:1"),
      "The Pagelin site can't be reached right now.",
      false,
    ],
  ])("says when no code came from %s, without a code box or its controls", async (_what, arrange, said, red) => {
    arrange();
    render(<Harness />);
    fireEvent.click(screen.getByRole("button", { name: "Open sign-in" }));
    await until(() => status() !== "Creating link code…" && !!status(), "the answer");
    expect(status()).toBe(said);
    expect(screen.getByRole("status").className.includes("pln-desklink-status-error")).toBe(red);
    for (const name of ["Desktop link code", "Link account", "Create a free account", "Copy code"])
      expect(screen.queryByRole("button", { name })).toBeNull();
    expect(screen.queryByText(/The code expires|Copy the code below/)).toBeNull();
    expect(screen.getByText(/no link code came from it/)).toBeTruthy();
    expect(opened).toEqual([]);
    expect(polls()).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
  });

  it("copies the code, saying so for 1600 ms", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const code = await openLinkScreen();
    fireEvent.click(codeButton());
    await until(() => screen.queryByRole("button", { name: "Code copied" }) !== null);
    expect(writeText).toHaveBeenCalledWith(code);
    await advance(1600);
    expect(screen.getByRole("button", { name: "Copy code" })).toBeTruthy();
  });
});

describe("the signed-in account", () => {
  it("is read from a stored record whose token the keyring holds; damaged or incomplete records are signed out", async () => {
    localStorage.setItem("pagelin.desktop.auth", "{damaged");
    const first = render(<Harness />);
    expect(screen.getByTestId("user").textContent).toBe("signed out");
    first.unmount();

    localStorage.setItem("pagelin.desktop.auth", JSON.stringify({ user: USER }));
    const second = render(<Harness />); // the keyring holds no token for it
    expect(screen.getByTestId("user").textContent).toBe("Ren");
    await until(() => screen.getByTestId("user").textContent === "signed out", "the check");
    expect(localStorage.getItem("pagelin.desktop.auth")).toBeNull();
    second.unmount();
  });

  it("signs out: the token leaves the keyring, and the loops stop", async () => {
    localStorage.setItem("pagelin.desktop.auth", JSON.stringify({ user: USER }));
    keyring.held.set("account.token", service.signIn(USER));
    const signouts: unknown[] = [];
    window.addEventListener("pagelin:signout", (e) => signouts.push(e));
    render(<Harness />);
    await until(() => service.requests("GET /api/settings").length === 1, "the sync to start");
    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    expect(screen.getByTestId("user").textContent).toBe("signed out");
    expect(signouts).toHaveLength(1);
    expect(localStorage.getItem("pagelin.desktop.auth")).toBeNull();
    await until(() => !keyring.held.has("account.token"), "the keyring");
    const before = service.log.length;
    localStorage.setItem("pagelin.theme", "latte");
    await advance(60_000);
    await until(() => true);
    expect(service.log.length).toBe(before);
  });
});

describe("where the account shows", () => {
  it.each<[string, AccountState["user"], string[]]>([
    [
      "signed out",
      null,
      ["You're not signed in. Sign in to sync your reading progress and follows across your devices."],
    ],
    ["a named user", USER, ["R", "Ren", "ren@example.org"]],
    [
      "a linked desktop without e-mail or name",
      { id: "x", email: "", name: "" },
      ["P", "Pagelin account", "Linked desktop account"],
    ],
  ])("Settings for %s", (_, user, texts) => {
    render(<AccountSection account={fakeAccount(user)} />);
    for (const t of texts) expect(screen.getByText(t)).toBeTruthy();
    expect(screen.getByText("Progress and follows sync to this account.")).toBeTruthy();
  });

  it("Settings' Sign in opens the link overlay", () => {
    const account = fakeAccount(null);
    render(<AccountSection account={account} />);
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect(account.showSignIn).toHaveBeenCalled();
  });

  it("the rail's button signs in while signed out", () => {
    const account = fakeAccount(null);
    render(<AccountButton account={account} expanded openSettings={vi.fn()} />);
    const button = screen.getByRole("button", { name: "Sign in" });
    expect(button.title).toBe("Sign in");
    fireEvent.click(button);
    expect(account.showSignIn).toHaveBeenCalled();
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("the account menu's Rankings row opens the dialog where the build has one", () => {
    const openRankings = vi.fn();
    render(
      <AccountButton account={fakeAccount(USER)} expanded={false} openSettings={vi.fn()} openRankings={openRankings} />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Account" }));
    expect(screen.getAllByRole("menuitem").map((r) => r.textContent)).toEqual([
      "Rankings",
      "Account settings",
      "Manage account",
      "Sign out",
    ]);
    fireEvent.click(screen.getByRole("menuitem", { name: "Rankings" }));
    expect(openRankings).toHaveBeenCalledOnce();
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("the account menu: arrows wrap, Escape returns to the button, a row closes it", () => {
    const openSettings = vi.fn();
    const account = fakeAccount(USER, false);
    render(<AccountButton account={account} expanded={false} openSettings={openSettings} />);
    const button = screen.getByRole("button", { name: "Account" });
    expect(button.textContent).toBe("R");
    fireEvent.click(button);
    const menu = screen.getByRole("menu", { name: "Account" });
    const rows = screen.getAllByRole("menuitem");
    expect(rows.map((r) => r.textContent)).toEqual(["Account settings", "Manage account", "Sign out"]);
    expect(document.activeElement).toBe(rows[0]);
    for (const [key, to] of [
      ["ArrowUp", 2],
      ["ArrowDown", 0],
      ["End", 2],
      ["ArrowDown", 0],
      ["ArrowDown", 1],
      ["Home", 0],
    ] as const) {
      fireEvent.keyDown(menu, { key });
      expect(document.activeElement).toBe(rows[to]);
    }
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(button);
    // "Manage account" without a page to open falls back to the Settings section.
    fireEvent.click(button);
    fireEvent.click(screen.getByRole("menuitem", { name: "Manage account" }));
    expect(account.manageAccount).toHaveBeenCalled();
    expect(openSettings).toHaveBeenCalledWith("account");
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(button);
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
  });
});
