// First: the scheduler React loads below looks for setImmediate once.
import "./shell/immediate";
import { createRoot } from "react-dom/client";
import { installApiFetch } from "./transport/apiFetch";
import { Root } from "./shell/Root";
import "./styles/app.css";
import { applyStoredAppearance } from "./theme/settings";

applyStoredAppearance();
void installApiFetch();
createRoot(document.getElementById("root")!).render(<Root />);
