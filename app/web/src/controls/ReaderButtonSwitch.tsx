// The switch on a Plugins card that shows or hides a feature's button in the reader's top bar.
import type { ReactNode } from "react";

interface Props {
  /** The button's name in the reader's top bar. */
  button: string;
  on: boolean;
  turn: (on: boolean) => void;
  /** Shown while the button is: how to use it. */
  hint: ReactNode;
  /** Buttons of the card's own, before Turn off, while the button is shown. */
  actions?: ReactNode;
}

export function ReaderButtonSwitch({ button, on, turn, hint, actions }: Props) {
  if (!on)
    return (
      <>
        <p className="pln-hint">{`The reader's ${button} button is hidden.`}</p>
        <button type="button" className="pln-btn pln-btn-accent" onClick={() => turn(true)}>
          Turn on
        </button>
      </>
    );
  const off = (
    <button type="button" className="pln-btn" onClick={() => turn(false)}>
      Turn off
    </button>
  );
  return (
    <>
      <p className="pln-hint">{hint}</p>
      {actions ? (
        <div className="pln-plugin-actions">
          {actions}
          {off}
        </div>
      ) : (
        off
      )}
    </>
  );
}
