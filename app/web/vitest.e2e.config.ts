import { defineConfig } from "vitest/config";

// Browser tests: Debian's Chromium driven by playwright-core against pagelin-cli's loopback bridge.
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.e2e.ts"],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
