// The Plugins view's frame: a card lists the releases its user has not seen and marks them seen; requests
// from other views wait for their card.
import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { anyPluginNews, unseenReleases } from "../src/notify/changelogs";
import { acknowledge, mergeRequest } from "../src/frameState/pluginsRequest";
import { PluginCard } from "../src/views/plugins/PluginCard";
import type { PluginCardDef } from "../src/views/plugins/registry";

const narrator: PluginCardDef = {
  id: "narrator",
  name: "Narrator",
  tagline: "Reads your manga aloud",
  version: "1.1.0",
  changelog: "narrator",
  component: () => <p>body</p>,
};

describe("a plugin card", () => {
  it("lists the releases newer than the seen version once, then marks them seen", () => {
    localStorage.setItem("pagelin.onboarding.done", "1"); // an updated install has seen narrator 1.1.0 only
    localStorage.setItem("pagelin.plugins.seen", JSON.stringify({ narrator: "1.0.0" }));
    expect(anyPluginNews()).toBe(true);
    const { unmount } = render(<PluginCard def={narrator} request={null} acknowledge={() => {}} />);
    expect(screen.getByText("New in 1.1.0")).toBeTruthy();
    expect(screen.getByText("Narration follows the panel order of right-to-left pages.")).toBeTruthy();
    expect(screen.queryByText("New in 1.0.0")).toBeNull();
    expect(screen.getByText("body")).toBeTruthy();
    expect(unseenReleases("narrator")).toEqual([]);
    unmount();
    render(<PluginCard def={narrator} request={null} acknowledge={() => {}} />);
    expect(screen.queryByText(/^New in/)).toBeNull();
  });

  it("without a changelog shows no releases and touches no seen version", () => {
    render(<PluginCard def={{ ...narrator, changelog: undefined }} request={null} acknowledge={() => {}} />);
    expect(screen.queryByText(/^New in/)).toBeNull();
    expect(localStorage.getItem("pagelin.plugins.seen")).toBeNull();
  });
});

describe("requests to the Plugins view", () => {
  it.each([
    ["nothing asked keeps what waits", null, undefined, null],
    [
      "a flag joins one waiting",
      { promptInstall: true },
      { focusSources: true },
      { promptInstall: true, focusSources: true },
    ],
    [
      "the same flag twice is one flag",
      { focusSources: true },
      { focusSources: true },
      { promptInstall: false, focusSources: true },
    ],
  ])("%s", (_, waiting, next, merged) => {
    expect(mergeRequest(waiting, next)).toEqual(merged);
  });

  it("lets each flag be acknowledged on its own and ends with none", () => {
    const both = { promptInstall: true, focusSources: true };
    const left = acknowledge(both, "promptInstall");
    expect(left).toEqual({ promptInstall: false, focusSources: true });
    expect(acknowledge(left, "promptInstall")).toBe(left);
    expect(acknowledge(left, "focusSources")).toBeNull();
    expect(acknowledge(null, "focusSources")).toBeNull();
  });
});
