// The languages the built-in translator reaches from a source, asked again whenever the source or the
// chosen pair's status changes; a failure keeps the list it had.
import { useEffect, useState } from "react";
import { offlineMtLanguages, type LanguageStatus } from "../api/translate";
import { isDesktop } from "../transport/desktop";

export function useOfflineLanguages(source: string, enabled: boolean, pairStatus: string): LanguageStatus[] {
  const [languages, setLanguages] = useState<LanguageStatus[]>([]);
  useEffect(() => {
    if (!isDesktop || !enabled || !source) return;
    let current = true;
    offlineMtLanguages(source).then(
      (found) => {
        if (current && Array.isArray(found))
          setLanguages(found.filter((l) => l && typeof l.id === "string" && typeof l.status === "string"));
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [source, enabled, pairStatus]);
  return enabled ? languages : [];
}
