// Opened in an ordinary browser: fixed answers, fixed sentences, and no shell module is ever requested.
import { vi } from "vitest";
vi.hoisted(() => {
  vi.resetModules(); // the set-up file loaded the shell modules as a desktop page
  delete (window as { __PAGELIN_INTERNALS__?: unknown }).__PAGELIN_INTERNALS__;
});

import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { opdsClients, opdsQr, opdsStart, opdsStatus, opdsStop, STOPPED_OPDS } from "../src/api/opds";
import { opdsSetActivity, opdsTakeControls, opdsTakeDownloads, opdsTakeTasks } from "../src/api/remote";
import { STOPPED_TUNNEL, tunnelStatus, tunnelStop } from "../src/api/tunnel";
import { readOpdsSettings, startFromSettings, startSharing, tunnelStart } from "../src/opds/settings";
import { cpuCount, openFolder, restartApp, setCloseToTray, setKeepAwake } from "../src/api/shell";
import { sysStats } from "../src/api/system";
import { installApiFetch } from "../src/transport/apiFetch";
import { isDesktop } from "../src/transport/desktop";
import { requestedShellModules } from "../src/transport/bridge";
import { listenWhileAlive } from "../src/transport/events";
import { hasJobs } from "../src/jobs/jobQueue";
import { longCommand } from "../src/api/longCommand";
import { runLongJob } from "../src/jobs/longJob";
import { ToastProvider, useToasts } from "../src/controls/toasts";

function StartSharing() {
  const toasts = useToasts();
  const start = () =>
    opdsStart({ roots: ["/lib"], port: 8080, username: "", password: "", bind: "0.0.0.0" }).catch(toasts.error);
  return <button onClick={start}>Start sharing</button>;
}

describe("outside the desktop shell", () => {
  it("answers every kind of wrapper without the back end", async () => {
    expect(isDesktop).toBe(false);
    const cases: [string, () => Promise<unknown>, unknown][] = [
      ["processor count", cpuCount, 1],
      ["a record the view needs", opdsStatus, STOPPED_OPDS],
      ["an optional record", sysStats, null],
      ["folder opening", () => openFolder("/x"), undefined],
      ["restart", restartApp, null],
      ["sharing stopped", opdsStop, STOPPED_OPDS],
      ["no connected devices", opdsClients, []],
      ["no QR code", () => opdsQr("http://x"), ""],
      ["no remote downloads", opdsTakeDownloads, []],
      ["no remote controls", opdsTakeControls, []],
      ["no remote tasks", opdsTakeTasks, []],
      ["no tunnel", tunnelStatus, STOPPED_TUNNEL],
      ["no tunnel to stop", tunnelStop, STOPPED_TUNNEL],
      ["sharing at launch", startFromSettings, undefined],
      [
        "the settings without a password",
        readOpdsSettings,
        { enabled: false, port: 4568, user: "", pass: "", remote: false },
      ],
      [
        "a long job",
        () =>
          runLongJob({
            kind: "optimize",
            label: "Optimize · x",
            command: longCommand("optimize_images", {}, "optimize:progress"),
            outside: null,
          }),
        null,
      ],
    ];
    for (const [name, run, want] of cases) expect(await run(), name).toEqual(want);
    expect(hasJobs()).toBe(false);
    setCloseToTray(true);
    setKeepAwake(true);
    opdsSetActivity([]);
    await expect(startSharing()).rejects.toThrow("OPDS sharing is desktop-only");
    await expect(tunnelStart()).rejects.toThrow("Remote access is desktop-only");
    listenWhileAlive("scan:progress", () => {})();
    const before = window.fetch;
    await installApiFetch("https://example.invalid");
    expect(window.fetch).toBe(before);
  });

  it("refuses to start OPDS sharing with its sentence", async () => {
    render(
      <ToastProvider>
        <StartSharing />
      </ToastProvider>,
    );
    await act(async () => fireEvent.click(screen.getByText("Start sharing")));
    expect(screen.getByRole("alert").querySelector(".pln-toast-message")!.textContent).toBe(
      "OPDS sharing is desktop-only",
    );
  });

  it("never requests a shell module", () => {
    expect(requestedShellModules()).toEqual([]);
  });
});
