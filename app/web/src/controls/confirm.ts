// The confirmation request every view asks through the root's `askConfirm`.
import { useCallback, useRef, useState, type ReactNode } from "react";

export interface VolumeChoice {
  n: number;
  chapters: number[];
  sizeBytes: number;
}

export interface ExtraApi {
  setBlocked: (blocked: boolean) => void;
  confirmWith: (fields: Record<string, unknown>) => void;
  cancel: () => void;
}

export interface ConfirmRequest {
  eyebrow?: string;
  title: string;
  body?: ReactNode;
  detail?: ReactNode;
  warning?: ReactNode;
  input?: { placeholder?: string; defaultValue?: string };
  checkbox?: { label: ReactNode; defaultChecked?: boolean };
  volumes?: VolumeChoice[];
  extra?: ReactNode | ((api: ExtraApi) => ReactNode);
  okLabel?: string;
  cancelLabel?: string;
  danger?: boolean;
}

export interface CheckResult {
  confirmed: boolean;
  checked: boolean;
  volumes?: number[] | null;
  [k: string]: unknown;
}

export type ConfirmResult = boolean | string | null | CheckResult;

/** The answer to a request that was cancelled or dismissed. */
export function cancelledResult(req: ConfirmRequest): ConfirmResult {
  if (req.input) return null;
  if (req.volumes || typeof req.extra === "function") return { confirmed: false, checked: false, volumes: null };
  if (req.checkbox) return { confirmed: false, checked: false };
  return false;
}

export interface OpenConfirm {
  id: number;
  request: ConfirmRequest;
  resolve: (v: ConfirmResult) => void;
}

let serial = 0;

/** The root's confirmation state: one request on screen; a newer one answers the earlier as cancelled. */
export function useConfirmState() {
  const [confirmDialog, setDialog] = useState<OpenConfirm | null>(null);
  const current = useRef<OpenConfirm | null>(null);

  const askConfirm = useCallback(
    (request: ConfirmRequest) =>
      new Promise<ConfirmResult>((resolve) => {
        const earlier = current.current;
        const next = { id: ++serial, request, resolve };
        current.current = next;
        setDialog(next);
        earlier?.resolve(cancelledResult(earlier.request));
      }),
    [],
  );

  const closeConfirm = useCallback((value: ConfirmResult) => {
    const open = current.current;
    current.current = null;
    setDialog(null);
    open?.resolve(value);
  }, []);

  return { confirmDialog, askConfirm, closeConfirm };
}

export type AskConfirm = (request: ConfirmRequest) => Promise<ConfirmResult>;
