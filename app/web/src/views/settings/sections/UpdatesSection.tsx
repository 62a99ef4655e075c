// Settings › App updates: the version, a check on request, and the changelog on the product site.
import { useState } from "react";
import { isDesktop } from "../../../transport/desktop";
import { openUrl } from "../../../api/shell";
import { useFrame, useUpdatesApi } from "../../../frameState/context";
import { checkForUpdate, type UpdateInfo } from "../../../updates/updates";
import { Section, SettingRow } from "../Section";
import { SITE_HOST } from "../../../transport/site";

const CHANGELOG = `${__PAGELIN_SITE_ORIGIN__}/changelog`;

/** The sentence "Check for updates" ends with; an available update goes through the dialog first. */
export async function checkFromSettings(
  offer: (u: UpdateInfo) => Promise<string>,
  setPending: (u: UpdateInfo) => void,
): Promise<string> {
  const r = await checkForUpdate();
  switch (r.status) {
    case "preview":
      return "Updates are available in the installed desktop app.";
    case "current":
      return "Pagelin is up to date.";
    case "error":
      return `Could not check for updates: ${r.message}`;
    case "available":
      setPending(r.update);
      return offer(r.update);
  }
}

export function UpdatesSection({ report }: { report: (message: string) => void }) {
  const { version } = useFrame();
  const updates = useUpdatesApi();
  const [checking, setChecking] = useState(false);
  const check = async () => {
    setChecking(true);
    try {
      report(await checkFromSettings(updates.offer, updates.setPending));
    } finally {
      setChecking(false);
    }
  };
  const openChangelog = () => {
    if (isDesktop) void openUrl(CHANGELOG).catch(() => {});
    else window.open(CHANGELOG, "_blank", "noopener");
  };
  return (
    <Section id="updates" title="App updates" hint="Updates are signed before Pagelin installs them.">
      <SettingRow label="Version">
        <span className="pln-row">
          <span className="pln-dim">v{version}</span>
          <button type="button" className="pln-btn" disabled={checking} onClick={() => void check()}>
            Check for updates
          </button>
        </span>
      </SettingRow>
      {SITE_HOST && (
        <SettingRow label="Changelog" note={`Every release and what changed in it, on ${SITE_HOST}.`}>
          <button type="button" className="pln-btn pln-btn-ghost" onClick={openChangelog}>
            View changelog ↗
          </button>
        </SettingRow>
      )}
    </Section>
  );
}
