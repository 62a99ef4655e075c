// One plugin's card: its name, tagline and version, what is new since the user last looked, and the
// plugin's own body. Showing the card marks its releases seen, so the rail's "new" mark goes away.
import { useEffect, useState } from "react";
import { markPluginSeen, unseenReleases, type Release } from "../../notify/changelogs";
import type { PluginCardProps } from "./cardProps";
import type { PluginCardDef } from "./registry";

function NewReleases({ releases }: { releases: Release[] }) {
  return (
    <div className="pln-plugin-news">
      {releases.map((r) => (
        <div key={r.version} className="pln-plugin-release">
          <div className="pln-plugin-release-title">New in {r.version}</div>
          <ul>
            {[...r.new, ...(r.improved ?? [])].map((t) => (
              <li key={t}>{t}</li>
            ))}
          </ul>
        </div>
      ))}
    </div>
  );
}

export function PluginCard({ def, ...props }: { def: PluginCardDef } & PluginCardProps) {
  // Read once: the releases stay listed while the card shows, although they are marked seen at once.
  const [releases] = useState(() => (def.changelog ? unseenReleases(def.changelog) : []));
  useEffect(() => {
    if (def.changelog) markPluginSeen(def.changelog);
  }, [def.changelog]);
  const Body = def.component;
  return (
    <section className="pln-plugin-card" aria-label={def.name} data-plugin={def.id}>
      <header className="pln-plugin-head">
        <h2 className="pln-plugin-name">{def.name}</h2>
        <span className="pln-plugin-tagline">{def.LiveTagline ? <def.LiveTagline /> : def.tagline}</span>
        {def.version && <span className="pln-plugin-version">v{def.version}</span>}
      </header>
      {releases.length > 0 && <NewReleases releases={releases} />}
      <Body {...props} />
    </section>
  );
}
