// Every test file runs inside a fake desktop shell unless it removes the bridge in vi.hoisted.
import { cleanup, configure } from "@testing-library/react";
import { afterEach, vi } from "vitest";
import { freshModuleState } from "../src/store/moduleState";
import { bridge } from "./fakeBridge";

window.__PAGELIN_INTERNALS__ = bridge;
// findBy and waitFor give up after this long: the default second is too short on a busy two-core machine,
// and a passing test never waits it out.
configure({ asyncUtilTimeout: 15_000 });
// vi.waitFor likewise (its own default is also one second); a number or a timeout given by the test holds.
const waitFor = vi.waitFor.bind(vi);
vi.waitFor = ((callback, options) =>
  waitFor(callback, typeof options === "number" ? options : { timeout: 15_000, ...options })) as typeof vi.waitFor;

// Each test starts with a fresh window: nothing drawn, nothing stored, every module's state made afresh.
afterEach(() => {
  cleanup();
  localStorage.clear();
  freshModuleState();
});

// Load the shell modules once up front, so a test's first dynamic import settles within a few ticks.
await Promise.all(
  ["core", "event", "window", "app", "opener", "autostart", "http", "updater"].map(
    (m) => import(`../src/transport/modules/${m}.ts`),
  ),
);
