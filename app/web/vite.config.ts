/// <reference types="vitest/config" />
import { availableParallelism } from "node:os";
import { defineConfig, type Plugin } from "vite";
import { version } from "./package.json";

const siteOrigin = process.env.PAGELIN_SITE_ORIGIN ?? "https://www.pagelin.invalid";
const siteHost = new URL(siteOrigin).host;

// A script with one character beyond Latin-1 is held by the web engine as two bytes a character, the whole
// chunk. esbuild escapes them in strings and names but leaves them in regular expressions, where \u
// escapes mean the same.
function asciiChunks(): Plugin {
  return {
    name: "ascii-chunks",
    renderChunk(code) {
      return code.replace(/[^\0-\x7f]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, "0")}`);
    },
  };
}

// JSX goes through esbuild's automatic runtime; no framework plugin is needed for a production build.
export default defineConfig({
  base: "./",
  esbuild: { jsx: "automatic", charset: "ascii" },
  plugins: [asciiChunks()],
  define: {
    // The program's one version (CMake reads the same field); shown until the back end answers its own.
    __PAGELIN_VERSION__: JSON.stringify(version),
    // The product site's origin that "/api/" requests are sent to inside the desktop shell.
    __PAGELIN_SITE_ORIGIN__: JSON.stringify(siteOrigin),
    __PAGELIN_SITE_HOST__: JSON.stringify(siteHost),
    // The relay the remote-access tunnel connects to, and the page a phone pairs through; both on the site.
    __PAGELIN_RELAY_URL__: JSON.stringify(process.env.PAGELIN_RELAY_URL ?? `wss://${siteHost}/opds-agent`),
    // The STUN servers a reading room's page stream asks for its public address (comma-separated).
    __PAGELIN_STUN_SERVERS__: JSON.stringify(
      process.env.PAGELIN_STUN_SERVERS ?? "stun:stun.l.google.com:19302,stun:stun.cloudflare.com:3478",
    ),
    __PAGELIN_REMOTE_PAIR_URL__: JSON.stringify(process.env.PAGELIN_REMOTE_PAIR_URL ?? `${siteOrigin}/remote`),
    // The Read Together room service, on the site.
    __PAGELIN_TOGETHER_URL__: JSON.stringify(process.env.PAGELIN_TOGETHER_URL ?? `wss://${siteHost}/together`),
    // Community addresses of the banner strip; an empty one leaves its entry out.
    __PAGELIN_DISCORD_INVITE__: JSON.stringify(process.env.PAGELIN_DISCORD_INVITE ?? ""),
    __PAGELIN_SUBREDDIT__: JSON.stringify(process.env.PAGELIN_SUBREDDIT ?? ""),
    __PAGELIN_SUPPORT_URL__: JSON.stringify(process.env.PAGELIN_SUPPORT_URL ?? ""),
    // The trackers' client credentials. Kitsu publishes the pair its API takes from any program; the other
    // sites need the program registered with them, and read as not set up while theirs are empty.
    __PAGELIN_ANILIST_CLIENT_ID__: JSON.stringify(process.env.PAGELIN_ANILIST_CLIENT_ID ?? ""),
    __PAGELIN_MAL_CLIENT_ID__: JSON.stringify(process.env.PAGELIN_MAL_CLIENT_ID ?? ""),
    __PAGELIN_KITSU_CLIENT_ID__: JSON.stringify(
      process.env.PAGELIN_KITSU_CLIENT_ID ?? "dd031b32d2f56c990b1425efe6c42ad847e7fe3ab46bf1299f05ecd856bdb7dd",
    ),
    __PAGELIN_KITSU_CLIENT_SECRET__: JSON.stringify(
      process.env.PAGELIN_KITSU_CLIENT_SECRET ?? "54d7307928f63414defd96399fc31ba847961ceaecef3a5fd93144e960c0e151",
    ),
    __PAGELIN_SHIKIMORI_CLIENT_ID__: JSON.stringify(process.env.PAGELIN_SHIKIMORI_CLIENT_ID ?? ""),
    __PAGELIN_SHIKIMORI_CLIENT_SECRET__: JSON.stringify(process.env.PAGELIN_SHIKIMORI_CLIENT_SECRET ?? ""),
    // The Suwayomi card's outside pages: the server project's releases, site and repository, and a guide to
    // extension repositories; the projects' public pages unless the build names others.
    __PAGELIN_SUWAYOMI_LINKS__: JSON.stringify({
      releases:
        process.env.PAGELIN_SUWAYOMI_RELEASES_URL ?? "https://github.com/Suwayomi/Suwayomi-Server/releases/latest",
      site: process.env.PAGELIN_SUWAYOMI_SITE_URL ?? "https://suwayomi.org",
      repository: process.env.PAGELIN_SUWAYOMI_REPOSITORY_URL ?? "https://github.com/Suwayomi/Suwayomi-Server",
      guide: process.env.PAGELIN_SOURCES_GUIDE_URL ?? "https://mihon.app/docs/guides/getting-started",
    }),
  },
  build: { outDir: "dist", emptyOutDir: true, sourcemap: false, chunkSizeWarningLimit: 800 },
  test: {
    environment: "jsdom",
    include: ["test/**/*.test.{ts,tsx}"],
    setupFiles: ["test/setup.ts"],
    restoreMocks: true,
    // One worker per core the run may use: the main process only collects results, so the default's one
    // core kept free for it idles half of a two-core machine.
    maxWorkers: availableParallelism(),
    minWorkers: 1,
    // Rendering the whole root under jsdom is slow on a busy two-core machine; no test waits on time.
    testTimeout: 60_000,
  },
});
