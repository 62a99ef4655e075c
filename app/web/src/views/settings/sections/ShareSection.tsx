// Settings › Pagelin Share: when Share switches itself off.
import { useState } from "react";
import { ChoiceGroup } from "../../../controls/ChoiceGroup";
import { autoOffMinutes } from "../../../share/client";
import { SHARE_KEYS } from "../../../store/keys";
import { writeText } from "../../../store/storage";
import { Section, SettingRow } from "../Section";

const AUTO_OFF: readonly (readonly [number, string])[] = [
  [0, "Never"],
  [15, "After 15 minutes"],
  [30, "After 30 minutes"],
  [60, "After 1 hour"],
  [120, "After 2 hours"],
];

export function ShareSection() {
  const [minutes, setMinutes] = useState(autoOffMinutes);
  return (
    <Section
      id="pagelinshare"
      title="Pagelin Share"
      hint="Pass volumes between your Pagelin devices on the same Wi‑Fi. While Share is on, a green dot shows on Share in the sidebar."
    >
      <SettingRow
        label="Turn Share off when unused"
        note="Counts from the last thing sent or received. It stays on while the Share page is open or something is still on its way."
      >
        <ChoiceGroup
          aria-label="Turn Share off when unused"
          options={AUTO_OFF}
          value={minutes}
          onChange={(m) => {
            writeText(SHARE_KEYS.autoOffMinutes, String(m));
            setMinutes(m);
          }}
        />
      </SettingRow>
    </Section>
  );
}
