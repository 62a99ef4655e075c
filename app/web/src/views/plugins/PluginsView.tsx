// The Plugins view: one card per plugin of the registry. The root's request (an install question or the
// sources) is handed to every card; the card it is meant for acknowledges it.
import { PageHeader } from "../../controls/PageHeader";
import { useNav } from "../../frameState/context";
import { PluginCard } from "./PluginCard";
import { useSiteConfigured } from "../../site/siteStatus";
import { PLUGIN_CARDS } from "./registry";
import "./plugins.css";

export default function PluginsView() {
  const nav = useNav();
  const site = useSiteConfigured();
  const cards = PLUGIN_CARDS.filter((def) => def.offered?.(site) ?? true);
  return (
    <div className="pln-view pln-plugins">
      <PageHeader
        title="Plugins"
        subtitle="Extras that plug into Pagelin. Each card says what it does and how to set it up."
      />
      {cards.length === 0 ? (
        <p className="pln-faint">No plugins in this build yet.</p>
      ) : (
        <div className="pln-plugin-grid">
          {cards.map((def) => (
            <PluginCard key={def.id} def={def} request={nav.pluginsRequest} acknowledge={nav.acknowledgePlugins} />
          ))}
        </div>
      )}
    </div>
  );
}
