// The series picker and the "Library series" dialog around it.
import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { LibrarySeriesDialog } from "../src/views/addLibrary/LibrarySeriesDialog";
import { SeriesPicker } from "../src/views/addLibrary/SeriesPicker";
import { bridge, deferred, flush } from "./fakeBridge";

beforeEach(() => bridge.reset());

const names = (n: number) => Array.from({ length: n }, (_, i) => `Series ${String(i + 1).padStart(3, "0")}`);

describe("the series picker", () => {
  it("counts the folders, and warns about a long first read over the network", async () => {
    const listing = deferred<string[]>();
    bridge.on("list_subfolders", () => listing.promise);
    const onSave = vi.fn();
    render(<SeriesPicker folder="/nas/Manga" onSave={onSave} onCancel={() => {}} />);
    expect(screen.getByText("Counting…")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(true);
    listing.resolve(names(250));
    expect(await screen.findByText("250 folders")).toBeTruthy();
    screen.getByText(
      "Reading 250 series over the network takes a few minutes the first time. You can stop the scan from the sidebar.",
    );
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(onSave).toHaveBeenCalledWith(null);
  });

  it("saves only ticked folders that exist, and needs at least one", async () => {
    bridge.reply("list_subfolders", ["Alpha", "Beta", "Gamma"]);
    const onSave = vi.fn();
    render(
      <SeriesPicker
        folder="/m"
        initial={["Beta", "Gone"]}
        saveLabel="Add library"
        onSave={onSave}
        onCancel={() => {}}
        onBack={() => {}}
      />,
    );
    expect(await screen.findByRole("checkbox", { name: "Alpha" })).toBeTruthy();
    expect(screen.getByText("1 chosen")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "None" }));
    const save = () => screen.getByRole("button", { name: /^Add library/ }) as HTMLButtonElement;
    expect(save().disabled).toBe(true);
    fireEvent.change(screen.getByRole("searchbox", { name: "Search series" }), { target: { value: " MM " } });
    expect(screen.getAllByRole("checkbox").map((c) => c.parentElement!.textContent)).toEqual(["Gamma"]);
    fireEvent.click(screen.getByRole("button", { name: "Tick shown" }));
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "zz" } });
    expect(screen.getByText("No folder matches.")).toBeTruthy();
    fireEvent.click(screen.getByRole("radio", { name: /^All series/ }));
    fireEvent.click(screen.getByRole("radio", { name: /^Only some/ }));
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "" } });
    fireEvent.click(screen.getByRole("checkbox", { name: "Alpha" }));
    expect(save().textContent).toBe("Add library · 2");
    fireEvent.click(save());
    expect(onSave).toHaveBeenCalledWith(["Alpha", "Gamma"]);
    expect(screen.getByRole("button", { name: "← Back" })).toBeTruthy();
  });

  it("shows a listing failure and offers no save", async () => {
    bridge.fail("list_subfolders", "Not a folder: /gone");
    render(<SeriesPicker folder="/gone" startPicking onSave={() => {}} onCancel={() => {}} />);
    expect((await screen.findByRole("alert")).textContent).toBe("Not a folder: /gone");
    expect(screen.getByText("This folder has no subfolders.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("the Library series dialog", () => {
  it("starts from the root's include list, closes on Escape, and saves the choice for the root", async () => {
    localStorage.setItem("pagelin.library.include", JSON.stringify({ "/srv/Manga/": ["B"] }));
    bridge.reply("list_subfolders", ["A", "B"]);
    const setLibrarySeries = vi.fn(() => Promise.reject("Not a folder: /srv/Manga"));
    const onClose = vi.fn();
    const onFailure = vi.fn();
    render(
      <LibrarySeriesDialog
        root="/srv/Manga/"
        setLibrarySeries={setLibrarySeries}
        onClose={onClose}
        onFailure={onFailure}
      />,
    );
    expect(screen.getByRole("dialog", { name: "Series from Manga" })).toBeTruthy();
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(await screen.findByRole("checkbox", { name: "B" })).toHaveProperty("checked", true);
    fireEvent.click(screen.getByRole("button", { name: "Save · 1" }));
    expect(setLibrarySeries).toHaveBeenCalledWith("/srv/Manga/", ["B"]);
    await flush();
    expect(onFailure).toHaveBeenCalledWith("Not a folder: /srv/Manga");
  });
});
