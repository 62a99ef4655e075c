// Settings "Game controller": the connected controllers, a test drawing and the reader's button bindings.
import { useEffect, useRef, useState } from "react";
import { lockInput, unlockInput } from "../../../gamepad/activity";
import {
  ACTIONS,
  assignButton,
  onBindingsChanged,
  readBindings,
  resetBindings,
  unassignButton,
  writeBindings,
  type ReaderAction,
} from "../../../gamepad/bindings";
import { buttonName, FACE_COLOURS, KIND_LABEL, type PadKind } from "../../../gamepad/buttons";
import { usePads } from "../../../gamepad/usePads";
import { Section } from "../Section";

const TEST_LOCK = "settings-test";
const BIND_LOCK = "settings-bind";

function Diagram({ kind, held }: { kind: PadKind; held: number[] }) {
  const face = FACE_COLOURS[kind];
  return (
    <div className="pln-pad-diagram" aria-label={`${KIND_LABEL[kind]} layout`}>
      {Array.from({ length: 17 }, (_, i) => (
        <span
          key={i}
          className={`pln-pad-key${held.includes(i) ? " pln-active" : ""}`}
          style={i < 4 && face ? { color: face[i] } : undefined}
        >
          {buttonName(kind, i)}
        </span>
      ))}
    </div>
  );
}

export function ControllerSection() {
  const pads = usePads();
  const first = pads[0] ?? null;
  const kind: PadKind = first?.kind ?? "xbox";
  const [bindings, setBindings] = useState(readBindings);
  const [testing, setTesting] = useState(false);
  const [listening, setListening] = useState<ReaderAction | null>(null);
  const ignored = useRef<Set<number>>(new Set());

  useEffect(() => onBindingsChanged(() => setBindings(readBindings())), []);
  useEffect(() => {
    if (!testing) return;
    lockInput(TEST_LOCK);
    return () => unlockInput(TEST_LOCK);
  }, [testing]);
  useEffect(() => {
    if (!listening) return;
    lockInput(BIND_LOCK);
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && setListening(null);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      unlockInput(BIND_LOCK);
    };
  }, [listening]);

  // Assign the next newly pressed button; those held when listening began wait for their release.
  const held = first?.held ?? [];
  const heldKey = held.join(",");
  useEffect(() => {
    if (!listening) return;
    if (!first) return setListening(null); // unplugged
    for (const b of [...ignored.current]) if (!held.includes(b)) ignored.current.delete(b);
    const fresh = held.find((b) => !ignored.current.has(b));
    if (fresh === undefined) return;
    writeBindings(assignButton(readBindings(), listening, fresh));
    setListening(null);
    // heldKey stands for `held`, which is a new list every frame.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- heldKey stands for `held`, a new list every frame
  }, [listening, !!first, heldKey]);

  const startListening = (action: ReaderAction) => {
    ignored.current = new Set(held);
    setListening(action);
  };

  return (
    <Section
      id="controller"
      title="Game controller"
      hint="Use Pagelin from the couch with an Xbox, PlayStation, Switch Pro or other Bluetooth / USB controller — browse your library and read without the mouse."
    >
      {pads.length === 0 ? (
        <p className="pln-hint">
          <strong>No controller detected</strong> Pair it over Bluetooth (or plug it in), then press any button — the
          system only shows a controller to apps after its first button press.
        </p>
      ) : (
        <ul className="pln-pad-list">
          {pads.map((p) => (
            <li key={p.index}>
              <strong>{p.name}</strong>{" "}
              <span className="pln-dim">
                Connected · {KIND_LABEL[p.kind]}
                {!p.standard && " · non-standard layout — buttons may not match their names; remap them below"}
              </span>
            </li>
          ))}
        </ul>
      )}
      <h3 className="pln-settings-subhead">Layout</h3>
      <Diagram kind={kind} held={held} />
      <button
        type="button"
        className="pln-btn"
        disabled={!first}
        title={
          testing
            ? "Controller moves around the app again"
            : "Presses only light up the diagram — they won't move around the app (click again to stop)"
        }
        onClick={() => setTesting((t) => !t)}
      >
        {testing ? "Stop testing" : "Test buttons"}
      </button>
      <h3 className="pln-settings-subhead">Moving around the app</h3>
      <dl className="pln-pad-help">
        <dt>D-pad / left stick</dt>
        <dd>Move the highlight</dd>
        <dt>{buttonName(kind, 0)}</dt>
        <dd>Select / open</dd>
        <dt>{buttonName(kind, 1)}</dt>
        <dd>Back · close a menu or dialog</dd>
        <dt>
          {buttonName(kind, 4)} / {buttonName(kind, 5)}
        </dt>
        <dd>Previous / next section</dd>
        <dt>Right stick</dt>
        <dd>Scroll</dd>
        <dt>{buttonName(kind, 9)}</dt>
        <dd>Search</dd>
      </dl>
      <div className="pln-row pln-settings-subhead-row">
        <h3 className="pln-settings-subhead">Buttons in the reader</h3>
        <button type="button" className="pln-btn pln-btn-ghost" onClick={resetBindings}>
          Reset to defaults
        </button>
      </div>
      <div className="pln-pad-bindings">
        {ACTIONS.map(({ action, label }) => (
          <div key={action} className="pln-pad-binding">
            <span>{label}</span>
            <span className="pln-row">
              {bindings[action].length === 0 && <span className="pln-dim">Not assigned</span>}
              {bindings[action].map((b) => (
                <span key={b} className="pln-chip">
                  {buttonName(kind, b)}
                  <button
                    type="button"
                    aria-label={`Remove ${buttonName(kind, b)} from ${label}`}
                    onClick={() => writeBindings(unassignButton(readBindings(), action, b))}
                  >
                    ×
                  </button>
                </span>
              ))}
              <button
                type="button"
                className="pln-btn pln-btn-sm"
                aria-label={`Add a button for ${label}`}
                disabled={!first}
                title={first ? "Then press the button on the controller (Esc cancels)" : "Connect a controller first"}
                onClick={() => startListening(action)}
              >
                {listening === action ? "Press a button…" : "+ Add"}
              </button>
            </span>
          </div>
        ))}
      </div>
      <p className="pln-hint">
        The left stick works like the D-pad. A button can only do one thing — assigning it here takes it off its old
        action. Controls only act while a chapter is open.
      </p>
    </Section>
  );
}
