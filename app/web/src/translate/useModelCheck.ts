// Settings' check of the language-model server: 400 ms after the engine becomes "llm" or the address
// changes (a newer change cancels the pending check), the server's models are asked for.
import { useCallback, useEffect, useRef, useState } from "react";
import { llmModels } from "../api/translate";
import { serverUrl, type EngineSetting } from "./settings";

export type ModelCheck = "" | "checking" | "ok" | "nomodel" | "offline";
export const CHECK_DELAY_MS = 400;

export function useModelCheck(engine: EngineSetting, chooseModel: (model: string) => void) {
  const [state, setState] = useState<ModelCheck>("");
  const [models, setModels] = useState<string[]>([]);
  const latest = useRef({ engine, chooseModel });
  latest.current = { engine, chooseModel };
  // Each check's number: an answer to an older one is dropped.
  const seq = useRef(0);

  const check = useCallback(() => {
    const id = ++seq.current;
    setState("checking");
    llmModels(serverUrl(latest.current.engine)).then(
      (list) => {
        if (id !== seq.current) return;
        const names = Array.isArray(list) ? list.filter((m): m is string => typeof m === "string") : [];
        setModels(names);
        setState(names.length ? "ok" : "nomodel");
        if (names.length && !latest.current.engine.model) latest.current.chooseModel(names[0]);
      },
      () => {
        if (id !== seq.current) return;
        setModels([]);
        setState("offline");
      },
    );
  }, []);

  const cancel = useCallback(() => void seq.current++, []);

  const llm = engine.kind === "llm";
  useEffect(() => {
    if (!llm) return;
    const timer = setTimeout(check, CHECK_DELAY_MS);
    return () => {
      clearTimeout(timer);
      cancel();
    };
  }, [llm, engine.url, check, cancel]);

  return { state, models, checkAgain: check };
}
