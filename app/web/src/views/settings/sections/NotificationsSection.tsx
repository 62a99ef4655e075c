// Which desktop notifications Pagelin sends: the master switch, then one switch per kind.
import { useState } from "react";
import { Switch } from "../../../controls/Switch";
import { KIND_SWITCHES, kindOn, masterOn, setKind, setMaster, type NotifyKind } from "../../../notify/prefs";
import { requestPermission } from "../../../notify/send";
import { Section } from "../Section";

export function NotificationsSection() {
  const [master, setMasterShown] = useState(masterOn);
  const [kinds, setKinds] = useState(
    () => Object.fromEntries(KIND_SWITCHES.map((k) => [k.kind, kindOn(k.kind)])) as Record<NotifyKind, boolean>,
  );
  return (
    <Section
      id="notifications"
      title="Notifications"
      hint="Desktop alerts from Pagelin. You'll be asked for the OS notification permission the first time you turn these on."
    >
      <Switch
        label="Desktop notifications"
        checked={master}
        onChange={(on) => {
          // Stored first; the answer to the permission request does not change it.
          setMaster(on);
          setMasterShown(on);
          if (on) void requestPermission();
        }}
      />
      {KIND_SWITCHES.map(({ kind, label }) => (
        <Switch
          key={kind}
          label={label}
          checked={kinds[kind]}
          disabled={!master}
          onChange={(on) => {
            setKind(kind, on);
            setKinds((k) => ({ ...k, [kind]: on }));
          }}
        />
      ))}
    </Section>
  );
}
