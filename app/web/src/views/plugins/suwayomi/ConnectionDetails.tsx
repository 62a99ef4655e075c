// "Connection details": where the Suwayomi server is and the login it asks for, saved on leaving a field.
import { useId, useState } from "react";
import { SERVER_BASE_URL } from "../../../sources/suwayomi";
import type { SuwayomiCardState } from "./useSuwayomiCard";

/** A connection field, its label tied to it by id so every assistive technology reads the label. */
function ConnectionField({
  label,
  onChange,
  ...input
}: {
  label: string;
  value: string;
  type?: string;
  placeholder?: string;
  title?: string;
  onChange: (value: string) => void;
  onBlur: () => void;
}) {
  const id = useId();
  return (
    <div className="pln-suwa-field">
      <label htmlFor={id}>{label}</label>
      <input id={id} autoComplete="off" {...input} onChange={(e) => onChange(e.target.value)} />
    </div>
  );
}

export function ConnectionDetails({ card }: { card: SuwayomiCardState }) {
  const [details, setDetails] = useState(false);
  const { connection } = card;
  return (
    <details className="pln-suwa-fold" open={details} onToggle={(e) => setDetails(e.currentTarget.open)}>
      <summary>Connection details</summary>
      <ConnectionField
        label="Server URL (optional)"
        value={connection.url}
        placeholder={SERVER_BASE_URL}
        title={`Leave it at ${SERVER_BASE_URL} for the managed server. Point it elsewhere to connect to a Suwayomi running in Docker or on another machine.`}
        onChange={(url) => card.editConnection({ url })}
        onBlur={card.saveEdited}
      />
      <ConnectionField
        label="Username (optional)"
        value={connection.username}
        onChange={(username) => card.editConnection({ username })}
        onBlur={card.saveEdited}
      />
      <ConnectionField
        label="Password (optional)"
        type="password"
        value={connection.password}
        onChange={(password) => card.editConnection({ password })}
        onBlur={card.saveEdited}
      />
    </details>
  );
}
