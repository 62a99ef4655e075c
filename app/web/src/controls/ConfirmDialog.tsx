import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import type { ConfirmRequest, ConfirmResult } from "./confirm";
import { cancelledResult } from "./confirm";
import { useModalDialog } from "./focusTrap";
import { formatBytes, plural } from "./format";
import { activateOnKey } from "./keys";

const pad2 = (n: number) => String(n).padStart(2, "0");

export function ConfirmDialog({ request, onClose }: { request: ConfirmRequest; onClose: (v: ConfirmResult) => void }) {
  const { titleId, dialogProps } = useModalDialog();
  const [text, setText] = useState(request.input?.defaultValue ?? "");
  const [checked, setChecked] = useState(!!request.checkbox?.defaultChecked);
  const [blocked, setBlocked] = useState(false);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [picked, setPicked] = useState<Set<number>>(new Set());
  const inputRef = useRef<HTMLInputElement>(null);
  const okRef = useRef<HTMLButtonElement>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);
  const volumes = request.volumes ?? [];
  const eyebrow = request.eyebrow ?? (request.danger ? "Confirm removal" : request.input ? "Enter a name" : "Confirm");
  const canConfirm = (!request.input || text.trim() !== "") && !blocked;

  // A removal starts on the safe answer: an Enter pressed out of habit keeps the files.
  useEffect(() => {
    (request.input ? inputRef.current : request.danger ? cancelRef.current : okRef.current)?.focus();
  }, [request.input, request.danger]);

  const pickedList = () => [...picked].sort((a, b) => a - b);

  const confirm = (fields?: Record<string, unknown>) => {
    if (!fields && !canConfirm) return;
    if (request.input) return onClose(text.trim());
    if (fields || volumes.length || typeof request.extra === "function")
      return onClose({
        confirmed: true,
        checked,
        volumes: !fields && pickerOpen && picked.size > 0 ? pickedList() : null,
        ...fields,
      });
    if (request.checkbox) return onClose({ confirmed: true, checked });
    onClose(true);
  };
  const cancel = () => onClose(cancelledResult(request));

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      cancel();
    } else if (e.key === "Enter" && !e.defaultPrevented) {
      const t = e.target as HTMLElement;
      if (
        t.tagName === "BUTTON" ||
        (t as HTMLInputElement).type === "checkbox" ||
        t.getAttribute("role") === "checkbox"
      )
        return;
      e.preventDefault();
      confirm();
    }
  };

  const toggleVolume = (n: number) =>
    setPicked((s) => {
      const next = new Set(s);
      if (next.has(n)) next.delete(n);
      else next.add(n);
      return next;
    });

  const extra =
    typeof request.extra === "function"
      ? request.extra({ setBlocked, confirmWith: (f) => confirm(f), cancel })
      : request.extra;

  const okLabel =
    pickerOpen && picked.size > 0
      ? `Download ${picked.size} ${plural(picked.size, "volume")}`
      : (request.okLabel ?? "Confirm");

  return (
    <div
      className="pln-modal-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) cancel();
      }}
    >
      <div
        {...dialogProps}
        className={`pln-modal pln-confirm${request.danger ? " pln-danger" : ""}`}
        onKeyDown={onKeyDown}
      >
        <div className="pln-confirm-eyebrow">{eyebrow}</div>
        <h2 id={titleId} className="pln-confirm-title">
          {request.title}
        </h2>
        {request.body != null && <p className="pln-confirm-body">{request.body}</p>}
        {request.warning != null && <p className="pln-confirm-warning">⚠ {request.warning}</p>}
        {extra}
        {request.detail != null && <pre className="pln-confirm-detail">{request.detail}</pre>}
        {request.input && (
          <input
            ref={inputRef}
            className="pln-input"
            placeholder={request.input.placeholder}
            value={text}
            onChange={(e) => setText(e.target.value)}
          />
        )}
        {request.checkbox && !pickerOpen && (
          <div
            className="pln-check"
            role="checkbox"
            aria-checked={checked}
            tabIndex={0}
            onClick={() => setChecked((c) => !c)}
            onKeyDown={activateOnKey(() => setChecked((c) => !c))}
          >
            <span className="pln-check-box" aria-hidden="true">
              {checked ? "✓" : ""}
            </span>
            {request.checkbox.label}
          </div>
        )}
        {volumes.length > 0 && !pickerOpen && (
          <button type="button" className="pln-btn pln-btn-ghost" onClick={() => setPickerOpen(true)}>
            Choose volumes
          </button>
        )}
        {pickerOpen && (
          <div className="pln-volume-picker">
            <div className="pln-volume-head">
              <span>Select volumes{picked.size > 0 ? ` · ${picked.size}` : ""}</span>
              <button
                type="button"
                className="pln-btn pln-btn-ghost"
                onClick={() => setPicked(new Set(volumes.map((v) => v.n)))}
              >
                All
              </button>
              <button type="button" className="pln-btn pln-btn-ghost" onClick={() => setPicked(new Set())}>
                None
              </button>
            </div>
            {volumes.map((v) => (
              <div
                key={v.n}
                className="pln-volume-row"
                role="checkbox"
                aria-checked={picked.has(v.n)}
                tabIndex={0}
                onClick={() => toggleVolume(v.n)}
                onKeyDown={activateOnKey(() => toggleVolume(v.n))}
              >
                <span className="pln-check-box" aria-hidden="true">
                  {picked.has(v.n) ? "✓" : ""}
                </span>
                <span>Vol. {pad2(v.n)}</span>
                <span className="pln-dim">
                  {v.chapters.length ? `Ch. ${v.chapters[0]}-${v.chapters[v.chapters.length - 1]}` : ""}
                </span>
                <span className="pln-dim">{formatBytes(v.sizeBytes)}</span>
              </div>
            ))}
          </div>
        )}
        <div className="pln-confirm-buttons">
          <button type="button" ref={cancelRef} className="pln-btn" onClick={cancel}>
            {request.cancelLabel ?? "Cancel"}
          </button>
          <button
            type="button"
            ref={okRef}
            className={`pln-btn ${request.danger ? "pln-btn-danger" : "pln-btn-accent"}`}
            disabled={!canConfirm}
            onClick={() => confirm()}
          >
            {okLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
