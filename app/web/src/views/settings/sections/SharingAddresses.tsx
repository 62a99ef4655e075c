// The addresses a reader app points at, each to copy or to show in the pairing QR code, and the code itself.
import { ChoiceGroup } from "../../../controls/ChoiceGroup";
import type { QrMode } from "../../../opds/pairing";

const PAIRING_MODES: readonly (readonly [QrMode, string])[] = [
  ["lan", "Same Wi-Fi"],
  ["remote", "Remote"],
];

export function SharingAddresses({
  urls,
  mode,
  coded,
  qr,
  copied,
  copy,
  setPicked,
  remotePairing,
  qrMode,
  setQrMode,
}: {
  urls: string[];
  mode: QrMode;
  coded: string | null;
  qr: string;
  copied: string | null;
  copy: (url: string) => void;
  setPicked: (url: string) => void;
  remotePairing: boolean;
  qrMode: QrMode;
  setQrMode: (m: QrMode) => void;
}) {
  return (
    <div className="pln-sharing-addresses">
      <div className="pln-sharing-urls">
        <p>Point your reader app at:</p>
        {urls.map((u) => (
          <div key={u} className="pln-sharing-url">
            <code>{u}</code>
            <button type="button" className="pln-btn pln-sharing-copy" onClick={() => copy(u)}>
              {copied === u ? "Copied" : "Copy"}
            </button>
            {/* One code at a time: with several networks the user picks the one the phone is on. */}
            {mode === "lan" && urls.length > 1 && (
              <button
                type="button"
                className="pln-btn pln-sharing-copy"
                aria-pressed={coded === u}
                title="Show this address in the QR code"
                onClick={() => setPicked(u)}
              >
                QR
              </button>
            )}
          </div>
        ))}
        {remotePairing && (
          <ChoiceGroup
            className="pln-sharing-modes"
            options={PAIRING_MODES}
            value={qrMode}
            onChange={setQrMode}
            aria-label="Pair over"
          />
        )}
      </div>
      {qr && (
        <figure className="pln-sharing-qr">
          <div className="pln-sharing-qr-box" dangerouslySetInnerHTML={{ __html: qr }} />
          <figcaption className="pln-dim pln-small">
            {mode === "remote" ? "scan to pair over the internet" : "scan in the Pagelin app"}
            {coded && urls.length > 1 && <span className="pln-sharing-qr-host">{new URL(coded).host}</span>}
          </figcaption>
        </figure>
      )}
      <p className="pln-setting-hint pln-sharing-note">
        Only series with packed volume files (.cbz / .cbr / .epub / .pdf) are shared.
      </p>
    </div>
  );
}
