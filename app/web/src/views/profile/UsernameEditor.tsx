// The own username with its pencil, and the editor it opens (forced open while there is no name yet).
import { useState } from "react";
import { errorText } from "../../transport/errors";

export const USERNAME_MAX = 32;
const HINT_NAMED = "Only your username and photo identify you. Your real name and email are never shown.";
const HINT_NEW = "Other readers find your profile by this name. 3–32 letters, numbers, dots, dashes or underscores.";

interface Props {
  name: string;
  /** Where the pencil shows: only while editing the profile. */
  editable: boolean;
  save: (name: string) => Promise<void>;
}

export function UsernameEditor({ name, editable, save }: Props) {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState(name);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const editing = open || !name;
  const close = () => {
    setOpen(false);
    setError("");
  };
  const submit = async () => {
    const next = text.trim();
    if (!next || next === name) return close();
    setBusy(true);
    setError("");
    try {
      await save(next);
      setOpen(false);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  if (!editing)
    return (
      <div className="pln-profile-username-row">
        <h2 className="pln-pf-name">{name}</h2>
        {editable && (
          <button
            type="button"
            className="pln-btn pln-btn-ghost pln-small"
            aria-label="Change username"
            title="Change username"
            onClick={() => {
              setText(name);
              setOpen(true);
            }}
          >
            ✎
          </button>
        )}
      </div>
    );
  return (
    <form
      className="pln-profile-username"
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <div className="pln-profile-username-row">
        <input
          className="pln-input"
          aria-label="Username"
          placeholder="Pick a username"
          maxLength={USERNAME_MAX}
          value={text}
          autoFocus={!!name}
          onChange={(e) => setText(e.target.value)}
        />
        <button type="submit" className="pln-btn pln-btn-accent pln-small" disabled={busy}>
          {busy ? "Saving…" : "Save"}
        </button>
        {name && (
          <button type="button" className="pln-btn pln-small" onClick={close}>
            Cancel
          </button>
        )}
      </div>
      {error && (
        <p className="pln-profile-error" role="alert">
          {error}
        </p>
      )}
      <p className="pln-hint">{name ? HINT_NAMED : HINT_NEW}</p>
    </form>
  );
}
