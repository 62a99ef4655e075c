import { availableParallelism } from "node:os";
import { defineConfig } from "vitest/config";

// Browser tests: Debian's Chromium driven by playwright-core against pagelin-cli's loopback bridge.
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.e2e.ts"],
    // Time-outs only catch hangs: a back end built with sanitizers on a busy two-core machine answers many times
    // slower than a quiet one, and a passing test never waits them out.
    testTimeout: 300_000,
    hookTimeout: 120_000,
    expect: { poll: { timeout: 30_000 } },
    // Two files at a time, each with its own back end, browser, home folder and ports: one file leaves much of
    // a core idle while its page or back end waits, and two fill a two-core machine without crowding a larger one.
    fileParallelism: true,
    maxWorkers: Math.min(2, availableParallelism()),
    minWorkers: 1,
  },
});
