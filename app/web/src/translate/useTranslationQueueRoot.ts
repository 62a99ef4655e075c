// What the root does for page translation: it hosts the background queue for the whole run.
import { useEffect } from "react";
import { hostTranslationQueue } from "./queue";

export function useTranslationQueueRoot(): void {
  useEffect(() => hostTranslationQueue(), []);
}
