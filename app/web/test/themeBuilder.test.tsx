// The theme builder's blocks wired to the theme store: saving, presets, codes, status colours, sliders.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { Features } from "./fakes/features";
import { BAD_THEME_CODE, PRESETS, themeCode } from "../src/theme/custom";
import { useTheme, type ThemeApi } from "../src/theme/useTheme";
import { ThemeBuilder } from "../src/views/settings/ThemeBuilder";

// The store as the builder last saw it.
const seen: { theme?: ThemeApi } = {};
function Harness() {
  const theme = useTheme();
  seen.theme = theme;
  return <ThemeBuilder theme={theme} />;
}
const live = () => seen.theme!;

const renderBuilder = () =>
  render(
    <Features given={{ library: { library: { source: [] } } }}>
      <Harness />
    </Features>,
  );

describe("the theme builder", () => {
  it("saves the current theme under its name, knows it again, and updates it after a change", () => {
    renderBuilder();
    fireEvent.change(screen.getByPlaceholderText("Name this theme"), { target: { value: "Night" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(live().saved.map((s) => s.name)).toEqual(["Night"]);
    expect(screen.getByText("This is “Night”.")).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe("Saved “Night”");

    fireEvent.change(screen.getByRole("slider", { name: "Depth" }), { target: { value: "90" } });
    expect(screen.queryByText("This is “Night”.")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Update “Night”" }));
    expect(live().saved[0]).toMatchObject({ name: "Night", depth: 90 });
  });

  it.each<[string, string, (t: ThemeApi) => unknown, unknown, string]>([
    [
      "a good code loads its theme",
      "PLN2-l-336699-10-20-30-x-x",
      (t) => [t.custom.base, t.custom.tint],
      ["light", 10],
      "Theme loaded",
    ],
    ["a bad code leaves the theme and says why", "PLN9-nonsense", (t) => t.custom.base, "dark", BAD_THEME_CODE],
  ])("%s", (_, code, pick, expected, said) => {
    renderBuilder();
    fireEvent.change(screen.getByPlaceholderText("Paste a theme code"), { target: { value: code } });
    fireEvent.click(screen.getByRole("button", { name: "Load" }));
    expect(pick(live())).toEqual(expected);
    expect(screen.getByRole("status").textContent).toBe(said);
  });

  it("marks the preset in use, shows the share code, and resets the sliders and status colours", () => {
    renderBuilder();
    const preset = PRESETS[1];
    fireEvent.click(screen.getByRole("button", { name: preset.name }));
    expect(screen.getByRole("button", { name: preset.name }).getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByText(themeCode(live().custom))).toBeTruthy();

    fireEvent.change(screen.getByLabelText("Danger"), { target: { value: "#ff0000" } });
    expect(live().custom.danger).toBe("#ff0000");
    act(() => fireEvent.click(screen.getByRole("button", { name: "Reset sliders" })));
    expect(live().custom).toMatchObject({ danger: null, success: null, accent: preset.theme.accent });
  });
});
