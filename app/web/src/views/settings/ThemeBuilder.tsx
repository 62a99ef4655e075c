// The custom theme builder: saved themes, presets, base, accent, sliders, status colours, codes, preview.
import { useMemo } from "react";
import { deriveCustomTokens, type CustomTheme } from "../../theme/custom";
import type { ThemeApi } from "../../theme/useTheme";
import { BaseAndAccent } from "./themeBuilder/BaseAndAccent";
import { SavedThemes } from "./themeBuilder/SavedThemes";
import { ShareCode } from "./themeBuilder/ShareCode";
import { Sliders } from "./themeBuilder/Sliders";
import { StartFrom } from "./themeBuilder/StartFrom";
import { StatusColours } from "./themeBuilder/StatusColours";
import { ThemePreview } from "./themeBuilder/ThemePreview";
import { useFlash } from "./themeBuilder/useFlash";

export function ThemeBuilder({ theme }: { theme: ThemeApi }) {
  const p = theme.custom;
  const set = (patch: Partial<CustomTheme>) => theme.setCustom({ ...p, ...patch });
  const tokens = useMemo(() => deriveCustomTokens(p), [p]);
  const [msg, flash] = useFlash();

  return (
    <div className="pln-builder">
      <SavedThemes theme={theme} flash={flash} />
      <StartFrom theme={theme} set={set} />
      <BaseAndAccent p={p} set={set} />
      <Sliders p={p} set={set} />
      <StatusColours p={p} tokens={tokens} set={set} />
      <ShareCode theme={theme} msg={msg} flash={flash} />
      <ThemePreview tokens={tokens} />
    </div>
  );
}
