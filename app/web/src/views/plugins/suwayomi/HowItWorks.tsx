// "How Suwayomi works": the server, its sources and what decides their speed, with the guides to read.
import { useState } from "react";
import { DISCORD_INVITE, LINKS } from "./links";
import type { SuwayomiCardState } from "./useSuwayomiCard";

const HELP_STEPS: [string, string][] = [
  ["Install & start the server", "Pagelin downloads Suwayomi once and runs it in the background while you need it."],
  ["Add a source", "Sources come from extension repositories you add in Suwayomi; each source is one site."],
  [
    "Cloudflare-protected sources",
    "Some sites check for a browser first; Suwayomi can't always pass that, so try another source when one fails.",
  ],
  ["Download speed lives in the source", "Each source decides how fast it answers; Pagelin can't make it faster."],
];

export function HowItWorks({ card }: { card: SuwayomiCardState & { open: (url: string) => void } }) {
  const [help, setHelp] = useState(false);
  return (
    <details className="pln-suwa-fold" open={help} onToggle={(e) => setHelp(e.currentTarget.open)}>
      <summary>How Suwayomi works &amp; how to set it up</summary>
      <p>
        Suwayomi is a manga server of its own. Its sources fetch the chapters; Pagelin asks it for series and downloads
        them into your library.
      </p>
      <ol className="pln-suwa-steps">
        {HELP_STEPS.map(([title, text]) => (
          <li key={title}>
            <strong>{title}</strong> — {text}
          </li>
        ))}
      </ol>
      <div className="pln-suwa-buttons">
        <button type="button" className="pln-btn pln-btn-ghost" onClick={() => card.open(LINKS.guide)}>
          Mihon: repositories &amp; sources ↗
        </button>
        <button type="button" className="pln-btn pln-btn-ghost" onClick={() => card.open(LINKS.repository)}>
          Suwayomi on GitHub ↗
        </button>
        {DISCORD_INVITE && (
          <button type="button" className="pln-btn pln-btn-ghost" onClick={() => card.open(DISCORD_INVITE)}>
            Join the Pagelin Discord ↗
          </button>
        )}
      </div>
    </details>
  );
}
