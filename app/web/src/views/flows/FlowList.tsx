// The Flows page's left panel (the stored flows and the templates) and its first-visit page.
import { plural } from "../../controls/format";
import { newFlow, START_ID, TEMPLATES } from "../../flows/model";
import type { FlowsEditor } from "../../flows/useFlowsEditor";

export function FlowList({ ed }: { ed: FlowsEditor }) {
  return (
    <section className="pln-fl-panel pln-fl-list" aria-label="Your flows">
      <button
        type="button"
        className="pln-btn pln-btn-accent pln-fl-wide"
        onClick={() => ed.append(newFlow(`Flow ${ed.count() + 1}`))}
      >
        New flow
      </button>
      <p className="pln-fl-label">Your flows</p>
      <ul>
        {ed.flows.map((f) => {
          const count = f.graph.nodes.filter((n) => n.id !== START_ID).length;
          return (
            <li key={f.id}>
              <button
                type="button"
                className={`pln-fl-row${f.id === ed.selectedId ? " pln-fl-row-on" : ""}`}
                aria-current={f.id === ed.selectedId ? "true" : undefined}
                onClick={() => ed.select(f.id)}
              >
                <span>{f.name || "Untitled flow"}</span>
                <span className="pln-fl-mono">
                  {count} {plural(count, "node")} · {f.targets.length} series
                </span>
              </button>
            </li>
          );
        })}
      </ul>
      <p className="pln-fl-label">Templates</p>
      <ul>
        {TEMPLATES.map((t) => (
          <li key={t.key}>
            <button
              type="button"
              className="pln-fl-row pln-fl-row-compact"
              title={t.description}
              onClick={() => ed.append(t.build())}
            >
              <span>+ {t.name}</span>
              <span className="pln-fl-mono">{t.steps}</span>
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

export function NoFlows({ ed }: { ed: FlowsEditor }) {
  return (
    <section className="pln-fl-empty">
      <div className="pln-fl-empty-icon" aria-hidden="true">
        ⟲
      </div>
      <h2>Automate your library</h2>
      <p>
        Chain downloads, optimizing, de-duplicating and organizing into one flow, then let it run on the series you
        pick.
      </p>
      <button type="button" className="pln-btn pln-btn-accent pln-fl-big" onClick={() => ed.append(newFlow("Flow 1"))}>
        New flow
      </button>
      <p className="pln-fl-label">Or start from a template</p>
      <div className="pln-fl-template-grid">
        {TEMPLATES.map((t) => (
          <article key={t.key} className="pln-fl-template-card">
            <h3>{t.name}</h3>
            <p>{t.description}</p>
            <p className="pln-fl-mono">{t.steps}</p>
            <button type="button" className="pln-btn" onClick={() => ed.append(t.build())}>
              Use this template →
            </button>
          </article>
        ))}
      </div>
    </section>
  );
}
