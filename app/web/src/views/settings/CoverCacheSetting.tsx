// "Cover cache size" in Settings: the limit as a choice of sizes and the cache's usage under it.
import { useCallback, useEffect, useState } from "react";
import { readThumbLimit, setThumbLimit, thumbCacheStats, type ThumbCacheStats } from "../../api/pages";
import { CACHE_SIZES, usageLine } from "../../covers/cacheSize";
import { ChoiceGroup } from "../../controls/ChoiceGroup";

export function CoverCacheSetting() {
  const [limit, setLimit] = useState(readThumbLimit);
  const [stats, setStats] = useState<ThumbCacheStats | null>(null);
  const refresh = useCallback(() => {
    let alive = true;
    thumbCacheStats().then((s) => alive && setStats(s));
    return () => {
      alive = false;
    };
  }, []);
  useEffect(refresh, [refresh]);
  const choose = (mb: number) => {
    setLimit(setThumbLimit(mb));
    refresh();
  };
  return (
    <div className="pln-setting-block">
      <div className="pln-setting-row">
        <span className="pln-setting-label" id="pln-cover-cache-label">
          Cover cache size
        </span>
        <ChoiceGroup
          options={CACHE_SIZES.map(([label, mb]) => [mb, label] as const)}
          value={limit}
          onChange={choose}
          aria-labelledby="pln-cover-cache-label"
        />
      </div>
      <p className="pln-setting-hint">{usageLine(stats)}</p>
    </div>
  );
}
