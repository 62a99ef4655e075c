// The Flows view: the stored flows and templates, the selected flow's graph, its node options or settings,
// and the current run. Its state is useFlowsEditor's; the run belongs to the root's engine.
import { useEffect, useState } from "react";
import { trayShown } from "../../api/shell";
import { useFlows, useFrame, useLibraryRoot, useOrgDefaults } from "../../frameState/context";
import { useToasts } from "../../controls/toasts";
import { deleteConfirmation, loadOptimizeProfiles, type Flow, type FlowTarget } from "../../flows/model";
import { useFlowsEditor } from "../../flows/useFlowsEditor";
import { CanvasPanel } from "./CanvasPanel";
import { SeriesPickerDialog } from "./Dialogs";
import { FlowList, NoFlows } from "./FlowList";
import { FlowPanel, NodePanel } from "./Inspector";
import "./flows.css";

/** No online source hands the series picker catalogue entries yet. */
const NO_CATALOG: { id: string; title: string }[] = [];

/** The tray is promised only where a tray host shows the icon. */
function Header() {
  const [tray, setTray] = useState(false);
  useEffect(() => {
    let live = true;
    void trayShown().then((shown) => live && setTray(shown));
    return () => {
      live = false;
    };
  }, []);
  return (
    <header className="pln-fl-header">
      <h1>
        Flows{" "}
        <span className="pln-fl-badge" title="Still being refined — behaviour may change.">
          Experimental
        </span>
      </h1>
      <p>
        Wire up Action, Condition and Control nodes from Start, pick series and a trigger.{" "}
        {tray
          ? "Flows keep running while Pagelin is minimized to the tray."
          : "Flows keep running while Pagelin is open or minimized."}
      </p>
    </header>
  );
}

export default function FlowsView() {
  const { engine, busy } = useFlows();
  const { askConfirm } = useFrame();
  const { library: lib } = useLibraryRoot();
  const orgDefaults = useOrgDefaults();
  const toasts = useToasts();
  const ed = useFlowsEditor({ toasts, askConfirm });
  // A run that deletes says what before it starts.
  const run = async (flow: Flow, targets: FlowTarget[], mode: "manual" | "auto") => {
    const ask = deleteConfirmation(flow, targets);
    if (ask && (await askConfirm(ask)) !== true) return;
    engine?.start(flow, targets, mode);
  };
  const { flow, selectedNode } = ed;
  // The view's loader brought the engine's code; the root makes the engine on its next draw.
  if (!engine) return null;

  if (ed.flows.length === 0)
    return (
      <div className="pln-view pln-fl-view">
        <Header />
        <NoFlows ed={ed} />
      </div>
    );

  const library = lib.source.map((s) => ({
    title: s.title,
    path: s.path,
    catalogId: (s.catalogId as string | number | null | undefined) ?? null,
  }));

  return (
    <div className="pln-view pln-fl-view">
      <Header />
      <div className={`pln-fl-grid${flow ? "" : " pln-fl-grid-two"}`}>
        <FlowList ed={ed} />
        {!flow ? (
          <p className="pln-fl-panel pln-fl-note">Select a flow on the left to edit it, or create a new one.</p>
        ) : (
          <>
            <CanvasPanel ed={ed} flow={flow} engine={engine} />
            {selectedNode ? (
              <NodePanel
                flow={flow}
                node={selectedNode}
                profiles={loadOptimizeProfiles()}
                defaultTemplate={orgDefaults?.orgNameTemplate ?? ""}
                onBack={ed.closeNode}
                onParams={(params) => ed.setParams(selectedNode.id, params)}
                onWire={ed.wire}
                onDelete={() => ed.deleteNode(selectedNode)}
              />
            ) : (
              <FlowPanel
                flow={flow}
                flows={ed.flows}
                busy={busy}
                onChange={(patch) => ed.edit((f) => ({ ...f, ...patch }))}
                onAddSeries={() => ed.setPicker(true)}
                onRemoveTarget={(title) =>
                  ed.edit((f) => ({ ...f, targets: f.targets.filter((t) => t.title !== title) }))
                }
                onWire={ed.wire}
                onRunFirst={() => void run(flow, flow.targets.slice(0, 1), "manual")}
                onRunAll={() => void run(flow, flow.targets, "auto")}
              />
            )}
          </>
        )}
      </div>
      {ed.picker && flow && (
        <SeriesPickerDialog
          library={library}
          catalog={NO_CATALOG}
          taken={flow.targets}
          onPick={ed.addTarget}
          onClose={() => ed.setPicker(false)}
        />
      )}
    </div>
  );
}
