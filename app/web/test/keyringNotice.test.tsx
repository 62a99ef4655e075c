// The window says why the keyring may ask once, before the first secret is kept, whichever feature keeps it.
import { render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { KEYRING_NOTICE, useKeyringNotice } from "../src/account/keyringNotice";
import { secretSet } from "../src/api/account";
import { opdsPasswordSet } from "../src/api/opds";
import { ToastProvider, useToasts } from "../src/controls/toasts";
import { bridge, flush } from "./fakeBridge";

function Listener() {
  useKeyringNotice(useToasts().push);
  return null;
}

const notices = () => screen.queryAllByText(KEYRING_NOTICE);

beforeEach(() => {
  bridge.reset();
  bridge.reply("secret_set", null).reply("opds_password_set", null);
  render(
    <ToastProvider>
      <Listener />
    </ToastProvider>,
  );
});

describe("the keyring notice", () => {
  it.each<[string, () => Promise<unknown>, () => Promise<unknown>]>([
    ["a sign-in then a password", () => secretSet("account.token", "t"), () => secretSet("suwayomi.password", "p")],
    ["the sharing password first", () => opdsPasswordSet("pw"), () => secretSet("tracker.anilist", "x")],
  ])("shows once, before the first secret is handed over: %s", async (_, first, second) => {
    let shownBeforeCall = false;
    bridge.on("secret_set", () => ((shownBeforeCall ||= notices().length === 1), null));
    bridge.on("opds_password_set", () => ((shownBeforeCall ||= notices().length === 1), null));
    await first();
    await flush();
    expect(notices()).toHaveLength(1);
    await second();
    await flush();
    expect(notices()).toHaveLength(1);
    expect(shownBeforeCall).toBe(true);
  });

  it("says nothing when a password is only removed", async () => {
    await opdsPasswordSet("");
    await flush();
    expect(notices()).toHaveLength(0);
  });
});
