// The Read Together card on the Plugins page: what a room offers, and the switch of the reader's button.
import { useState } from "react";
import { ReaderButtonSwitch } from "../../controls/ReaderButtonSwitch";
import { TOGETHER_KEYS } from "../../store/keys";
import { writeFlag } from "../../store/storage";
import { roomClient } from "../../together/roomClient";
import { togetherPluginOn } from "../../together/useTogether";

export const TOGETHER_CARD = { name: "Read Together", tagline: "Read a volume with friends" };

const FEATURES = [
  "Rooms of up to 8 readers, joined with a 6-letter code",
  "Everyone follows the host's page, or reads at their own pace",
  "Chat tagged with pages, drawings and pings on the page",
  "A lobby, turning modes and an Up next queue with votes",
  "Readers without the volume download it or get it from the host",
];

export function TogetherCard() {
  const [on, setOn] = useState(togetherPluginOn);
  const turn = (value: boolean) => {
    writeFlag(TOGETHER_KEYS.plugin, value);
    // Turning the feature off leaves any room.
    if (!value) roomClient().leave();
    setOn(value);
  };
  return (
    <div className="pln-plugin-body">
      <ul className="pln-plugin-features">
        {FEATURES.map((text) => (
          <li key={text} data-ready>
            {text}
          </li>
        ))}
      </ul>
      <ReaderButtonSwitch
        button="Together"
        on={on}
        turn={turn}
        hint="Press Together in the reader's top bar to start a room or join one."
      />
    </div>
  );
}
