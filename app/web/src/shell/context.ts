import { createContext, useContext } from "react";
import type { AskConfirm } from "../controls/confirm";

export interface RootApi {
  version: string;
  askConfirm: AskConfirm;
  openView: (id: string) => void;
}

export const RootContext = createContext<RootApi | null>(null);

export function useRoot(): RootApi {
  const r = useContext(RootContext);
  if (!r) throw new Error("useRoot outside the root");
  return r;
}
