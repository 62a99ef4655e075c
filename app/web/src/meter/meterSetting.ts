// Whether the title bar shows the meter; Settings and the title bar follow the same stored switch.
import { useState } from "react";
import { SYS_METER_KEY } from "../store/keys";
import { readFlag, writeFlag } from "../store/storage";
import { emitWindowEvent, useWindowEvent } from "../transport/windowEvents";

export const readSysMeter = () => readFlag(SYS_METER_KEY, true);
export function writeSysMeter(on: boolean): void {
  writeFlag(SYS_METER_KEY, on);
  emitWindowEvent("pagelin:sys-meter-changed");
}

export function useSysMeterSetting(): boolean {
  const [on, setOn] = useState(readSysMeter);
  useWindowEvent("pagelin:sys-meter-changed", () => setOn(readSysMeter()));
  return on;
}
