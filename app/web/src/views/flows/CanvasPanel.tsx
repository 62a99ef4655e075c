// The chosen flow's middle panel: its name and buttons, the canvas with the node palette, the legend and
// the current run.
import type { FlowEngine } from "../../flows/engine";
import type { Flow } from "../../flows/model";
import type { FlowsEditor } from "../../flows/useFlowsEditor";
import { NodePalette } from "./Dialogs";
import { FlowCanvas } from "./FlowCanvas";
import { RunPanel } from "./RunPanel";

function pageScheme(): "light" | "dark" {
  if (typeof getComputedStyle === "undefined") return "dark";
  return getComputedStyle(document.documentElement).colorScheme.includes("light") ? "light" : "dark";
}

export function CanvasPanel({ ed, flow, engine }: { ed: FlowsEditor; flow: Flow; engine: FlowEngine }) {
  return (
    <section className="pln-fl-panel pln-fl-canvas-panel" aria-label="Flow canvas">
      <div className="pln-fl-toolbar">
        <input
          aria-label="Flow name"
          value={flow.name}
          onChange={(e) => ed.edit((f) => ({ ...f, name: e.target.value }))}
        />
        <button
          type="button"
          className="pln-fl-icon-btn"
          aria-label="Duplicate flow"
          title="Duplicate flow"
          onClick={() => ed.duplicate(flow)}
        >
          <svg
            width="15"
            height="15"
            viewBox="0 0 16 16"
            fill="none"
            stroke="currentColor"
            strokeWidth="1.5"
            aria-hidden="true"
          >
            <rect x="5" y="5" width="9" height="9" rx="2" />
            <path d="M11 5V3.5A1.5 1.5 0 0 0 9.5 2h-6A1.5 1.5 0 0 0 2 3.5v6A1.5 1.5 0 0 0 3.5 11H5" />
          </svg>
        </button>
        <button
          type="button"
          className="pln-fl-icon-btn"
          aria-label="Delete flow"
          title="Delete flow"
          onClick={() => void ed.deleteFlow(flow)}
        >
          <svg
            width="15"
            height="15"
            viewBox="0 0 16 16"
            fill="none"
            stroke="currentColor"
            strokeWidth="1.5"
            aria-hidden="true"
          >
            <path d="M2.5 4h11M6 4V2.5h4V4M4 4l.7 9.5h6.6L12 4M6.8 6.5v4.5M9.2 6.5v4.5" />
          </svg>
        </button>
      </div>
      <div className="pln-fl-canvas-wrap">
        <FlowCanvas
          key={flow.id}
          graph={flow.graph}
          selectedId={ed.nodeId}
          colorMode={pageScheme()}
          onGraph={ed.setGraph}
          onSelect={ed.chooseNode}
          onConnectEdge={ed.connect}
          onAddNode={ed.openPalette}
          addRef={ed.addRef}
        />
        {ed.palette && <NodePalette onPick={ed.addNode} onClose={ed.closePalette} />}
      </div>
      <div className="pln-fl-legend">
        <span>
          Drag from a node&apos;s bottom dot to another node&apos;s top to connect, or pick the next step in a
          node&apos;s options.
        </span>
        <span className="pln-fl-key pln-fl-done">true / done</span>
        <span className="pln-fl-key pln-fl-danger">false</span>
        <span className="pln-fl-key pln-fl-loop">loop</span>
      </div>
      <RunPanel engine={engine} />
    </section>
  );
}
