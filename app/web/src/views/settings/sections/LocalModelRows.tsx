// The local model's rows: the server's address, its model, and how to get one running when none answers.
import { openUrl } from "../../../api/shell";
import { DropdownSelect } from "../../../controls/DropdownSelect";
import { DEFAULT_LLM_URL, type EngineSetting } from "../../../translate/settings";
import { useModelCheck } from "../../../translate/useModelCheck";
import { SettingRow } from "../Section";

const LM_STUDIO_SITE = "https://lmstudio.ai";

const STATE_TEXT: Record<string, string> = {
  nomodel: "No model in LM Studio",
  offline: "LM Studio isn't answering",
};

export function LocalModelRows({
  engine,
  setEngine,
}: {
  engine: EngineSetting;
  setEngine: (patch: Partial<EngineSetting>) => void;
}) {
  const check = useModelCheck(engine, (model) => setEngine({ model }));
  const models = check.models.includes(engine.model) || !engine.model ? check.models : [engine.model, ...check.models];
  const failed = check.state === "nomodel" || check.state === "offline";
  return (
    <>
      <SettingRow label="Server address">
        <input
          className="pln-input pln-tr-address"
          aria-label="Server address"
          spellCheck={false}
          placeholder={DEFAULT_LLM_URL}
          value={engine.url}
          onChange={(e) => setEngine({ url: e.target.value })}
        />
      </SettingRow>
      <SettingRow label="Model">
        {check.state === "ok" ? (
          <div className="pln-tr-model">
            <DropdownSelect
              ariaLabel="Model"
              align="right"
              maxWidth={320}
              value={engine.model}
              options={models.map((m) => ({ value: m, label: m }))}
              onChange={(v) => setEngine({ model: String(v) })}
            />
          </div>
        ) : (
          <span className="pln-row">
            <span className="pln-dim">{STATE_TEXT[check.state] ?? "Checking…"}</span>
            {failed && (
              <button type="button" className="pln-btn" onClick={check.checkAgain}>
                Check again
              </button>
            )}
          </span>
        )}
      </SettingRow>
      {failed && (
        <div className="pln-tr-steps pln-hint">
          <p>
            1. Install{" "}
            <button type="button" className="pln-link" onClick={() => void openUrl(LM_STUDIO_SITE).catch(() => {})}>
              LM Studio
            </button>{" "}
            (free).
          </p>
          <p>
            2. Download a model — an instruct model of 7–14B for 16 GB of memory, or bigger (Gemma 4 26B works well)
            with 32 GB.
          </p>
          <p>3. Open Developer and start the server. Pagelin finds it at the address above.</p>
        </div>
      )}
    </>
  );
}
