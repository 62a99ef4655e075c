// The built-in translator's rows: the chosen pair on this computer or its download, and the store of every
// pair downloaded so far.
import { languageName, pairLabel } from "../../../translate/languages";
import { OfflineDownload } from "../../shared/OfflineDownload";
import { storeSize } from "../../../translate/sizes";
import { removeAllOfflineModels, type OfflineModel } from "../../../translate/useOfflineModel";
import { SettingRow } from "../Section";

function PairState({ offline, source, target }: { offline: OfflineModel; source: string; target: string }) {
  switch (offline.status) {
    case "installed":
      return <span className="pln-tr-state">Downloaded</span>;
    case "unsupported":
      return <span className="pln-tr-state pln-tr-accent">Not available</span>;
    case "download":
      return (
        <div className="pln-tr-pair-download">
          <OfflineDownload offline={offline} source={source} target={target} note={false} />
        </div>
      );
    default:
      return <span className="pln-tr-state pln-dim">Checking…</span>;
  }
}

export function OfflineRows({ offline, source, target }: { offline: OfflineModel; source: string; target: string }) {
  return (
    <>
      <SettingRow
        label={pairLabel(source, target)}
        note={
          offline.status === "unsupported"
            ? `The built-in translator can't translate ${languageName(source)} into ${languageName(target)}. Pick another language, or use a local model.`
            : undefined
        }
      >
        <PairState offline={offline} source={source} target={target} />
      </SettingRow>
      {offline.stored > 0 && (
        <SettingRow
          label="Downloaded languages"
          note="Every language pair downloaded so far. Removed, each is downloaded again the next time it's needed."
        >
          <span className="pln-tr-state pln-dim">{storeSize(offline.stored)}</span>
          <button type="button" className="pln-btn" onClick={() => void removeAllOfflineModels().catch(() => {})}>
            Remove all
          </button>
        </SettingRow>
      )}
    </>
  );
}
