// "Ask for a series or a feature": the type, a title and details with their counters, and who may see it.
import { useEffect, useState } from "react";
import { cleanInput, LIMITS } from "../../contrib/clean";
import { REQUEST_TYPES, type RequestType } from "../../contrib/client";
import type { RequestsState } from "../../contrib/useRequests";
import { Switch } from "../../controls/Switch";

export const TITLE_PLACEHOLDERS: Readonly<Record<RequestType, string>> = {
  series: "Series title",
  bug: "What's the bug?",
  feature: "What would you like to see?",
};
export const NO_TITLE = "Add a title for your request.";

export function RequestForm({
  send,
  prefill,
}: {
  send: RequestsState["send"];
  /** What another view asked for; `key` changes with each ask. */
  prefill: { title: string; type: RequestType; key: unknown } | null;
}) {
  const [type, setType] = useState<RequestType>(prefill?.type ?? "series");
  const [title, setTitle] = useState(() => cleanInput(prefill?.title ?? "", LIMITS.requestTitle));
  const key = prefill?.key;
  useEffect(() => {
    if (!prefill) return;
    setType(prefill.type);
    setTitle(cleanInput(prefill.title, LIMITS.requestTitle));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  const [body, setBody] = useState("");
  const [isPrivate, setPrivate] = useState(false);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const submit = async () => {
    if (!title.trim()) return setError(NO_TITLE);
    setSending(true);
    setError(null);
    const failed = await send({ type, title, body, private: isPrivate });
    setSending(false);
    if (failed) return setError(failed);
    setTitle("");
    setBody("");
  };

  return (
    <form
      className="pln-request-form"
      aria-label="Ask for a series or a feature"
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <h2>Ask for a series or a feature</h2>
      <div className="pln-request-types" role="group" aria-label="Request type">
        {REQUEST_TYPES.map((t) => (
          <button
            key={t.id}
            type="button"
            className={`pln-btn pln-btn-sm${t.id === type ? " pln-btn-accent" : ""}`}
            aria-pressed={t.id === type}
            onClick={() => setType(t.id)}
          >
            {t.form}
          </button>
        ))}
      </div>
      <label className="pln-request-field">
        <span className="pln-request-label">
          Title <span className="pln-dim">{`${title.length}/${LIMITS.requestTitle}`}</span>
        </span>
        <input
          className="pln-input"
          placeholder={TITLE_PLACEHOLDERS[type]}
          value={title}
          onChange={(e) => setTitle(cleanInput(e.target.value, LIMITS.requestTitle))}
        />
      </label>
      <label className="pln-request-field">
        <span className="pln-request-label">
          <span>
            Details <span className="pln-dim">(optional)</span>
          </span>
          <span className="pln-dim">{`${body.length}/${LIMITS.requestBody}`}</span>
        </span>
        <textarea
          className="pln-input"
          rows={5}
          value={body}
          onChange={(e) => setBody(cleanInput(e.target.value, LIMITS.requestBody, true))}
        />
      </label>
      <Switch
        checked={isPrivate}
        onChange={setPrivate}
        label={isPrivate ? "Private request" : "Public request"}
        hint={
          isPrivate ? "Only you and the Pagelin team can see it." : "Shows on the community board, without your name."
        }
      />
      {error && (
        <p className="pln-request-error" role="alert">
          {error}
        </p>
      )}
      <button type="submit" className="pln-btn pln-btn-accent" disabled={sending}>
        {sending ? "Sending…" : "Send request"}
      </button>
    </form>
  );
}
