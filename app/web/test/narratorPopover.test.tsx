// The narrator's pop-over names only the voice sources its menu offers.
import { render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { NarratorHandle } from "../src/narrator/useNarrator";
import { NarratorPopover } from "../src/views/reader/NarratorPopover";

type Package = { supported: boolean; installed?: boolean } | null;

function handle(kokoro: Package): NarratorHandle {
  const ctl = {
    askServer: vi.fn(),
    fallbackNote: "",
    install: vi.fn(),
    remove: vi.fn(),
    toggle: vi.fn(),
    setEngine: vi.fn(),
    setRate: vi.fn(),
    setVoice: vi.fn(),
    kokoroVoice: "",
    kokoroVoiceList: [],
    serverVoice: "",
    serverVoiceList: [],
    systemVoice: "",
    systemVoiceList: [],
  };
  const state = { engine: { kind: "system", url: "", model: "" }, kokoro, on: false, rate: 1, serverStatus: "" };
  return { ctl, state, lang: "en", translated: false } as unknown as NarratorHandle;
}

describe("the narrator's hint", () => {
  it.each<[string, Package, string[], RegExp]>([
    ["offers Kokoro", { supported: true }, ["This computer", "Kokoro · built in", "Speech server"], /or Kokoro/],
    ["has no Kokoro", { supported: false }, ["This computer", "Speech server"], /or a speech server/],
    [
      "can't download Kokoro but has a package in place",
      { supported: false, installed: true },
      ["This computer", "Kokoro · built in", "Speech server"],
      /or Kokoro/,
    ],
    ["knows nothing of Kokoro yet", null, ["This computer", "Speech server"], /or a speech server/],
  ])("names only what its menu offers when the build %s", (_what, kokoro, offered, hint) => {
    render(<NarratorPopover narrator={handle(kokoro)} bubbleOrder="rtl" onBubbleOrder={vi.fn()} />);
    const group = screen.getByRole("radiogroup", { name: "Voices from" });
    expect([...group.querySelectorAll("button")].map((b) => b.textContent)).toEqual(offered);
    expect(document.querySelector(".pln-narrator-foot")?.textContent).toMatch(hint);
    if (!kokoro?.supported && !kokoro?.installed)
      expect(document.querySelector(".pln-narrator-foot")?.textContent).not.toContain("Kokoro");
  });
});
