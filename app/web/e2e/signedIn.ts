// A running program signed in to a local stand-in of the web service: the user's token sits in a keyring of the
// test's own and PAGELIN_SITE_API points the back end at the stand-in.
import type { Page } from "playwright-core";
import { FakeService, type ServiceUser } from "../test/fakes/service";
import { startHarness, startKeyring, storeSecret, type Harness, type Keyring } from "./harness";

export interface SignedIn {
  service: FakeService;
  keyring: Keyring;
  h: Harness;
  close(): Promise<void>;
}

/** `prepare` seeds the service (or starts what rides on it) before the program starts; `browserArgs` go to
 *  Chromium. What was started is closed again when a later step fails. */
export async function startSignedIn(
  user: ServiceUser,
  token: string,
  { prepare, browserArgs }: { prepare?: (service: FakeService) => void | Promise<void>; browserArgs?: string[] } = {},
): Promise<SignedIn> {
  let service: FakeService | undefined;
  let keyring: Keyring | undefined;
  let h: Harness | undefined;
  const close = async () => {
    await h?.close();
    keyring?.close();
    await service?.close();
  };
  try {
    service = await FakeService.start();
    await prepare?.(service);
    keyring = await startKeyring();
    storeSecret(keyring, "account.token", service.signIn(user, token));
    h = await startHarness({ env: { PAGELIN_SITE_API: service.url, ...keyring.env }, browserArgs });
  } catch (e) {
    await close();
    throw e;
  }
  return { service, keyring, h, close };
}

/** Opens the program on `page` with `user` stored as signed in (and `more` in its local storage), and waits for
 *  the sections to show. */
export async function openSignedIn(
  page: Page,
  base: string,
  user: ServiceUser | null,
  more: Record<string, string> = {},
): Promise<void> {
  await page.goto(base);
  await page.evaluate(
    ({ user, more }) => {
      for (const [key, value] of Object.entries(more)) localStorage.setItem(key, value);
      if (user) localStorage.setItem("pagelin.desktop.auth", JSON.stringify({ user }));
    },
    { user, more },
  );
  await page.reload();
  await page.getByRole("navigation", { name: "Sections" }).waitFor();
}
