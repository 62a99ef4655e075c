import { defineConfig } from "vitest/config";

// Browser benchmarks (`make bench`): Debian's Chromium against pagelin-cli's loopback bridge.
export default defineConfig({
  test: {
    environment: "node",
    include: ["bench/**/*.bench-e2e.ts"],
    testTimeout: 900_000,
    hookTimeout: 600_000,
    fileParallelism: false,
  },
});
