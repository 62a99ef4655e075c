// One local stand-in for the web service per test file, with the bridge routed to it afresh for every test.
import { afterAll, beforeAll, beforeEach } from "vitest";
import { bridge } from "../fakeBridge";
import { FakeService, USER } from "./service";
import { fakeKeyring, routeShellFetch } from "./shellFetch";

export { USER };

export interface FakeServiceHandle {
  /** Started before the file's tests; its log is emptied before each. */
  service: FakeService;
  /** The keyring the bridge answers from, fresh for each test. */
  keyring: ReturnType<typeof fakeKeyring>;
}

/** Registers the hooks; call it before the file's own `beforeEach` so that one runs on the reset bridge. */
export function withFakeService(): FakeServiceHandle {
  const handle = {} as FakeServiceHandle;
  beforeAll(async () => {
    handle.service = await FakeService.start();
  });
  afterAll(() => handle.service.close());
  beforeEach(() => {
    bridge.reset();
    handle.service.log.length = 0;
    routeShellFetch(bridge, () => handle.service.url);
    handle.keyring = fakeKeyring(bridge);
  });
  return handle;
}
