// The Plugins view: one card per plugin of the registry. The root's request (an install question or the
// sources) is handed to every card; the card it is meant for acknowledges it.
import { PageHeader } from "../../controls/PageHeader";
import { useNav } from "../../frameState/context";
import { PluginCard } from "./PluginCard";
import { PLUGIN_CARDS } from "./registry";
import "./plugins.css";

export default function PluginsView() {
  const nav = useNav();
  return (
    <div className="pln-view pln-plugins">
      <PageHeader
        title="Plugins"
        subtitle="Extras that plug into Pagelin. Each card says what it does and how to set it up."
      />
      {PLUGIN_CARDS.length === 0 ? (
        <p className="pln-faint">No plugins in this build yet.</p>
      ) : (
        <div className="pln-plugin-grid">
          {PLUGIN_CARDS.map((def) => (
            <PluginCard key={def.id} def={def} request={nav.pluginsRequest} acknowledge={nav.acknowledgePlugins} />
          ))}
        </div>
      )}
    </div>
  );
}
