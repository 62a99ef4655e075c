// Settings' System section: start at login, start minimised, the tray, keeping the computer awake, the
// title bar's meter.
import { useEffect, useRef, useState } from "react";
import { isAutostartEnabled, setAutostartEnabled, setCloseToTray } from "../../../api/shell";
import { Switch } from "../../../controls/Switch";
import { getKeepAwakeSetting, setKeepAwakeSetting, useKeepAwakeActive } from "../../../jobs/keepAwake";
import { useSysMeterSetting, writeSysMeter } from "../../../meter/meterSetting";
import { CLOSE_TO_TRAY_KEY, START_MINIMIZED_KEY } from "../../../store/keys";
import { readFlag, writeFlag } from "../../../store/storage";
import { isDesktop } from "../../../transport/desktop";
import { Section } from "../Section";

export function SystemSection() {
  const [autostart, setAutostart] = useState(false);
  const busy = useRef(false);
  const [startMin, setStartMin] = useState(() => readFlag(START_MINIMIZED_KEY, false));
  const [tray, setTray] = useState(() => readFlag(CLOSE_TO_TRAY_KEY, true));
  const [awake, setAwake] = useState(getKeepAwakeSetting);
  const keepingAwake = useKeepAwakeActive();
  const meter = useSysMeterSetting();

  useEffect(() => {
    if (!isDesktop) return;
    isAutostartEnabled().then(setAutostart, () => setAutostart(false));
  }, []);

  const toggleAutostart = async (on: boolean) => {
    if (busy.current) return;
    if (!isDesktop) return setAutostart(false);
    busy.current = true;
    try {
      setAutostart(await setAutostartEnabled(on));
    } catch {
      setAutostart(false);
    } finally {
      busy.current = false;
    }
  };

  return (
    <Section id="system" title="System" hint="How Pagelin starts, closes and sits on your desktop.">
      <Switch label="Launch Pagelin at login" checked={autostart} onChange={toggleAutostart} />
      <Switch
        label="Start minimized"
        checked={startMin}
        onChange={(on) => {
          writeFlag(START_MINIMIZED_KEY, on);
          setStartMin(on);
        }}
      />
      <Switch
        label="Keep running in the tray when the window is closed"
        hint="With this on, closing the window hides Pagelin to the system tray (the status icons of your desktop's panel) and it keeps running — Suwayomi, downloads and notifications stay active. Click the tray icon to reopen, or use its Quit item to exit fully. Turn it off to quit when you close the window. On a desktop that shows no tray icons (GNOME without an AppIndicator extension), closing quits anyway. Pair Launch at login + Start minimized for a quiet background start."
        checked={tray}
        onChange={(on) => {
          writeFlag(CLOSE_TO_TRAY_KEY, on);
          setTray(on);
          setCloseToTray(on);
        }}
      />
      <Switch
        label="Don't let the computer sleep while work is running"
        hint={
          "While Pagelin is optimizing, organizing, looking for duplicates, downloading or translating, the computer stays awake until it's done, then sleeps as usual. The screen can still turn off. On a laptop, closing the lid still puts it to sleep." +
          (keepingAwake ? " Keeping it awake now." : "")
        }
        checked={awake}
        onChange={(on) => {
          setKeepAwakeSetting(on);
          setAwake(on);
        }}
      />
      <Switch label="Show CPU and memory use in the title bar" checked={meter} onChange={writeSysMeter} />
    </Section>
  );
}
