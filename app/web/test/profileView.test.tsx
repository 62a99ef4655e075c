// The own Profile view with a profile state of the test's own: signed out, loading, failed, viewing and
// editing (switches by `public`, colours, sections, featured badges), the username editor and the picture
// dialog.
import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ToastProvider } from "../src/controls/toasts";
import { Features } from "./fakes/features";
import { readOwnProfile } from "../src/profiles/records";
import type { ProfileSettings } from "../src/profiles/types";
import type { ProfileState } from "../src/profiles/useProfileRoot";
import ProfileView from "../src/views/profile/ProfileView";
import { surpriseMascot } from "../src/views/profile/PictureDialog";
import { fakeAccount } from "./fakeAccount";

const USER = { id: "u1", email: "mika@example.org", name: "Mika" };

/** A profile state over `raw` read as the service's answer. */
function fakeProfile(raw: Record<string, unknown> | null, error = ""): ProfileState {
  const me = raw && readOwnProfile(raw);
  const state: ProfileState = {
    me,
    error,
    loading: !me && !error,
    reload: vi.fn(async () => {}),
    updateSettings: vi.fn(async (changed: Partial<ProfileSettings>) => {
      if (state.me) state.me = { ...state.me, settings: { ...state.me.settings, ...changed } };
    }),
    setUsername: vi.fn(async () => {}),
    uploadAvatar: vi.fn(async () => false),
    removeAvatar: vi.fn(async () => {}),
    setMascot: vi.fn(async () => {}),
    uploadBanner: vi.fn(async () => {}),
    removeBanner: vi.fn(async () => {}),
    display: () => ({
      reading: [],
      collections: [],
      stats: { completed: 0, reading: 0, chapters: 0, series: 0, genres: [], streak: 0, days_30: 0 },
      activity: [],
    }),
    readerCard: null,
    openReader: vi.fn(),
    closeReader: vi.fn(),
  };
  return state;
}

function renderView(profile: ProfileState | null, signedIn = true, collections: unknown[] = []) {
  const account = fakeAccount(signedIn ? USER : null);
  const value = {
    account,
    profile,
    collections: { data: { status: {}, collections, updatedAt: 0 } },
    catalogue: { list: [] },
    community: {
      openReader: vi.fn(),
      openFollowList: vi.fn(),
      readerContext: { coverOf: () => "", onOpenSeries: undefined },
    },
    nav: { openView: vi.fn() },
  };
  const ui = () => (
    <ToastProvider>
      <Features given={{ ...value, profile }}>
        <ProfileView />
      </Features>
    </ToastProvider>
  );
  const r = render(ui());
  return { ...r, root: value, account, redraw: () => r.rerender(ui()) };
}

const ME = {
  username: "mika",
  joined: Date.UTC(2025, 0, 10),
  badges: { beta: 1, chapters_100: 2, streak_7: 3, curator: 4 },
  follows: { followers: 2, following: 1, friends: 1 },
  settings: { public: true, show_reading: true, badges: null },
};

describe("the own Profile view", () => {
  it("asks a signed-out user to sign in", () => {
    const { account } = renderView(null, false);
    expect(screen.getByRole("heading", { name: "Sign in to set up your profile" })).toBeTruthy();
    expect(
      screen.getByText("Your profile lives on your Pagelin account, so it's the same on every device."),
    ).toBeTruthy();
    expect(screen.getByRole("combobox", { name: "Find a reader by username" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect(account.showSignIn).toHaveBeenCalledOnce();
  });

  it("shows loading, then a failure with Try again, and asks again when opened after a failure", () => {
    renderView(fakeProfile(null));
    expect(screen.getByText("Loading your profile…")).toBeTruthy();
    const failed = fakeProfile(null, "HTTP 503");
    renderView(failed);
    expect(failed.reload).toHaveBeenCalledOnce();
    expect(screen.getByText("Couldn't load your profile. HTTP 503")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(failed.reload).toHaveBeenCalledTimes(2);
  });

  it.each<[string, ProfileSettings, string, string | null]>([
    ["public", { public: true }, "Public", null],
    ["private", { public: false }, "Private", "Your profile is private. Nobody else can see it."],
    ["never set", {}, "Private", "Your profile is private. Nobody else can see it."],
  ])("marks a %s profile", (_, settings, marker, note) => {
    renderView(fakeProfile({ ...ME, settings }));
    const m = screen.getByText(marker);
    expect(m.title).toBe(marker === "Public" ? "Other readers can open your profile" : "Only you can see your profile");
    if (note) {
      screen.getByText(note);
      screen.getByRole("button", { name: "Edit visibility" });
    } else expect(screen.queryByRole("button", { name: "Edit visibility" })).toBeNull();
  });

  it.each<[string, ProfileSettings, boolean[], boolean[]]>([
    ["public", { public: true }, [true, true, true, true], [false, false, false, false]],
    ["private", { public: false, show_follows: false }, [false, false, true, true], [false, false, true, true]],
    [
      "public with lists off",
      { public: true, show_online: false, rankings: false },
      [true, true, false, false],
      [false, false, false, false],
    ],
  ])("edit mode's switches for a %s profile", (_, settings, on, disabled) => {
    const p = fakeProfile({ ...ME, settings });
    renderView(p);
    fireEvent.click(screen.getByRole("button", { name: "Edit profile" }));
    const names = ["Visible to other readers", "Follow lists", "Show me online", "In rankings"];
    const switches = names.map((n) => screen.getByRole("switch", { name: n }) as HTMLInputElement);
    expect(switches.map((s) => s.checked)).toEqual(on);
    expect(switches.map((s) => s.disabled)).toEqual(disabled);
    expect(screen.getByText("Changes save as you make them.")).toBeTruthy();
    fireEvent.click(switches[0]);
    expect(p.updateSettings).toHaveBeenCalledWith({ public: !on[0] });
  });

  it("saves each section and collection switch at once, and clears a colour chosen again", () => {
    const p = fakeProfile({ ...ME, settings: { ...ME.settings, color: "#3b82f6", collections: ["c1"] } });
    const { redraw } = renderView(p, true, [
      { id: "c1", name: "Faves", ids: [] },
      { id: "c2", name: "Later", ids: [] },
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Edit profile" }));
    fireEvent.click(screen.getByRole("switch", { name: "Show Stats" }));
    expect(p.updateSettings).toHaveBeenLastCalledWith({ show_stats: true });
    fireEvent.click(screen.getByRole("switch", { name: "Show Badges" }));
    expect(p.updateSettings).toHaveBeenLastCalledWith({ show_badges: false });
    fireEvent.click(screen.getByRole("radio", { name: "Ocean" }));
    expect(p.updateSettings).toHaveBeenLastCalledWith({ color: null });
    fireEvent.click(screen.getByRole("radio", { name: "Teal" }));
    expect(p.updateSettings).toHaveBeenLastCalledWith({ color: "#14b8a6" });
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    redraw();
    expect(screen.getByRole("button", { name: "Edit profile" })).toBeTruthy();
    expect(screen.queryByRole("switch")).toBeNull();
  });

  it("features three badges at most, and Pick them for me brings back the first three earned", () => {
    const p = fakeProfile({ ...ME, settings: { ...ME.settings, badges: ["curator", "beta", "streak_7"] } });
    const { redraw } = renderView(p);
    fireEvent.click(screen.getByRole("button", { name: "Edit profile" }));
    const star = (name: string) => screen.getByRole("button", { name: `Feature ${name}` }) as HTMLButtonElement;
    expect(star("Avid reader").disabled).toBe(true);
    expect(star("Avid reader").title).toBe("You can feature 3. Unfeature one first.");
    fireEvent.click(star("Avid reader"));
    expect(p.updateSettings).not.toHaveBeenCalled();
    expect(screen.getByText(/Star up to 3 to show them next to your name./)).toBeTruthy();
    fireEvent.click(star("Curator"));
    expect(p.updateSettings).toHaveBeenLastCalledWith({ badges: ["beta", "streak_7"] });
    fireEvent.click(screen.getByRole("button", { name: "Pick them for me" }));
    expect(p.updateSettings).toHaveBeenLastCalledWith({ badges: null });
    redraw();
    // Automatic: the first three earned in catalogue order, whatever order the service listed them in.
    const featured = [...document.querySelectorAll(".pln-pf-featured [role=img]")].map((e) =>
      e.getAttribute("aria-label"),
    );
    expect(featured).toEqual(["Beta reader", "Curator", "Week streak"]);
    expect(screen.getByText("Your top 3 show next to your name. Star the ones you'd rather show.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Pick them for me" })).toBeNull();
  });

  it("lists the badges still to earn with their progress, secret ones left out", () => {
    renderView(fakeProfile({ ...ME, badges: {} }));
    fireEvent.click(screen.getByRole("button", { name: "Edit profile" }));
    const head = screen.getByText(/^Still to earn · /);
    expect(head.textContent).toBe("Still to earn · 15");
    expect(screen.queryByText("Pagelin team")).toBeNull();
    expect(screen.getByRole("progressbar", { name: "Avid reader" }).getAttribute("aria-valuemax")).toBe("100");
    // Contributions are unknown here: their badges have no bar.
    expect(screen.queryByRole("progressbar", { name: "Contributor" })).toBeNull();
  });

  it("offers Open Collections while editing a profile without collections", () => {
    const { root } = renderView(fakeProfile(ME));
    expect(screen.queryByText(/You don't have collections yet/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Edit profile" }));
    screen.getByText("You don't have collections yet. Make one in Collections and you can share it here.");
    fireEvent.click(screen.getByRole("button", { name: "Open Collections" }));
    expect(root.nav.openView).toHaveBeenCalledWith("collections");
  });
});

describe("the username editor", () => {
  it("is open without a name, trims, ends without saving an unchanged name, and shows the service's refusal", async () => {
    const p = fakeProfile({ ...ME, username: "" });
    p.setUsername = vi.fn(async () => {
      throw new Error("That name is taken.");
    });
    renderView(p);
    const box = screen.getByRole("textbox", { name: "Username" }) as HTMLInputElement;
    expect(box.placeholder).toBe("Pick a username");
    expect(box.maxLength).toBe(32);
    expect(screen.queryByRole("button", { name: "Cancel" })).toBeNull();
    screen.getByText(
      "Other readers find your profile by this name. 3–32 letters, numbers, dots, dashes or underscores.",
    );
    fireEvent.change(box, { target: { value: "  mika.r  " } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(p.setUsername).toHaveBeenCalledWith("mika.r");
    await screen.findByText("That name is taken.");
  });

  it("opens from the pencil and closes on an unchanged name", () => {
    const p = fakeProfile(ME);
    renderView(p);
    fireEvent.click(screen.getByRole("button", { name: "Change username" }));
    screen.getByText("Only your username and photo identify you. Your real name and email are never shown.");
    fireEvent.change(screen.getByRole("textbox", { name: "Username" }), { target: { value: " mika " } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(p.setUsername).not.toHaveBeenCalled();
    expect(screen.queryByRole("textbox", { name: "Username" })).toBeNull();
  });
});

describe("the picture dialog", () => {
  it.each<[string, Record<string, unknown>, string, string[]]>([
    [
      "no photo, the provider's hidden",
      { ...ME, has_photo: false, photo_hidden: true },
      "Other readers see the panda. Animated GIFs work too. The photo from the account you sign in with (like Google) isn't shown in Pagelin unless you upload it here.",
      ["Upload a photo"],
    ],
    [
      "a photo",
      { ...ME, has_photo: true, image_url: "https://site.test/img/p.jpg" },
      "Other readers see your photo. Animated GIFs work too.",
      ["Upload a new photo", "Remove photo"],
    ],
    [
      "a photo and a mascot",
      {
        ...ME,
        has_photo: true,
        mascot_picked: true,
        image_url: "https://site.test/api/profile/mascot/fox.svg?v=2",
        photo_hidden: true,
      },
      "Other readers see the fox. Animated GIFs work too.",
      ["Upload a new photo", "Use my photo"],
    ],
  ])("with %s", (_, me, sentence, buttons) => {
    const p = fakeProfile(me);
    renderView(p);
    fireEvent.click(screen.getByRole("button", { name: "Profile picture" }));
    const dialog = screen.getByRole("dialog", { name: "Profile picture" });
    expect(within(dialog).getByText(sentence)).toBeTruthy();
    for (const b of buttons) expect(within(dialog).getByRole("button", { name: b })).toBeTruthy();
    expect(within(dialog).getAllByRole("radio")).toHaveLength(16);
    if (me.mascot_picked) {
      fireEvent.click(within(dialog).getByRole("radio", { name: "Fox" }));
      expect(p.setMascot).not.toHaveBeenCalled();
      fireEvent.click(within(dialog).getByRole("button", { name: "Use my photo" }));
      expect(p.setMascot).toHaveBeenCalledWith(null);
    }
    fireEvent.keyDown(dialog, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("Surprise me never picks the current mascot", () => {
    for (const r of [0, 0.3, 0.999]) expect(surpriseMascot("cat", () => r).id).not.toBe("cat");
    expect(surpriseMascot("mushroom", () => 0.9999).id).toBe("onigiri");
  });
});
