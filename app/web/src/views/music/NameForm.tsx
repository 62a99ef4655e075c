// A playlist's name: at most 80 characters, sent with the form's one button.
import { useState } from "react";

export function NameForm({
  submit,
  onSubmit,
  initial = "",
  autoFocus,
}: {
  submit: string;
  onSubmit: (name: string) => void;
  initial?: string;
  autoFocus?: boolean;
}) {
  const [name, setName] = useState(initial);
  return (
    <form
      className="pln-mp-name-form"
      onSubmit={(ev) => {
        ev.preventDefault();
        onSubmit(name);
      }}
    >
      <input
        className="pln-input"
        placeholder="Playlist name"
        aria-label="Playlist name"
        maxLength={80}
        value={name}
        autoFocus={autoFocus}
        onChange={(ev) => setName(ev.target.value)}
      />
      <button type="submit" className="pln-btn">
        {submit}
      </button>
    </form>
  );
}
