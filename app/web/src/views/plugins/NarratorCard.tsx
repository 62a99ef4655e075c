// The body of the Narrator's card on the Plugins page (the page draws its name, tagline and version): what it
// does, and its switch where it can speak.
import { useEffect, useState } from "react";
import { getVoices } from "../../api/speech";
import { ReaderButtonSwitch } from "../../controls/ReaderButtonSwitch";
import { narratorPluginOn } from "../../narrator/useNarrator";
import { NARRATOR_KEYS } from "../../store/keys";
import { writeFlag } from "../../store/storage";
import { isDesktop } from "../../transport/desktop";

const FEATURES: [string, boolean][] = [
  ["Reads every bubble in page order, then turns the page", true],
  ["Highlights the bubble being read; pick the voice and speed", true],
  ["Single, double and book mode — resumes where you stopped", true],
];

export const NARRATOR_CARD = { name: "Narrator", tagline: "Reads your manga aloud" };

export function NarratorCard() {
  const [supported, setSupported] = useState<boolean | null>(isDesktop ? null : false);
  const [on, setOn] = useState(narratorPluginOn);
  useEffect(() => {
    if (!isDesktop) return;
    let live = true;
    void getVoices().then((v) => live && setSupported(v.length > 0));
    return () => {
      live = false;
    };
  }, []);
  const turn = (value: boolean) => {
    writeFlag(NARRATOR_KEYS.plugin, value);
    setOn(value);
  };
  return (
    <div className="pln-plugin-body">
      <p className="pln-hint">
        Pagelin finds the speech bubbles on each page, reads them in order with a system voice, highlights the one being
        read and turns the page when it is done. Everything runs on this computer.
      </p>
      <ul className="pln-plugin-features">
        {FEATURES.map(([text, ready]) => (
          <li key={text} data-ready={ready}>
            {text}
          </li>
        ))}
      </ul>
      {supported === false ? (
        <p className="pln-hint">Available in the desktop app once a system voice (espeak-ng) is installed.</p>
      ) : supported === null ? null : (
        <ReaderButtonSwitch button="Narrate" on={on} turn={turn} hint="Press Narrate in the reader's top bar, or N." />
      )}
    </div>
  );
}
