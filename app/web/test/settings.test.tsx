// The settings view's texts on this platform: nothing speaks of another operating system's parts.
import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { Features } from "./fakes/features";
import SettingsView from "../src/views/settings/SettingsView";
import { fakeAccount } from "./fakeAccount";

describe("the settings view", () => {
  it("names Linux's equivalents, never another system's", () => {
    // The view reads only the version, the account and the confirmation dialog of the frame.
    const given = {
      frame: { version: "0.0.0", askConfirm: async () => false },
      account: fakeAccount(),
      nav: { openView: () => {} },
    };
    const { container } = render(
      <Features given={given}>
        <SettingsView />
      </Features>,
    );
    let html = container.innerHTML;
    fireEvent.click(screen.getByRole("button", { name: "Sharing & system" }));
    html += container.innerHTML;
    fireEvent.click(screen.getByRole("button", { name: "Reading" }));
    html += container.innerHTML;
    expect(html).toContain("It translates each sentence on its own.");
    expect(html).toContain("the status icons of your desktop's panel");
    expect(html).toContain("On a laptop, closing the lid still puts it to sleep.");
    for (const other of [/macOS/, /\bMac\b/, /menu bar/i, /Windows/, /Explorer/, /Finder/, /Apple/])
      expect(html).not.toMatch(other);
  });
});
