// The root loads its views on demand; loading them before a file's first test keeps the module transform's
// cost (high on a busy machine) out of the tests' own time limits.
import { beforeAll } from "vitest";

beforeAll(async () => {
  await Promise.all([
    import("../src/views/library/LibraryView"),
    import("../src/views/settings/SettingsView"),
    import("../src/views/series/SeriesView"),
  ]);
}, 60_000);
