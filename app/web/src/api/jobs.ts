// Stop commands of the queued job kinds.
import { send } from "../shell/command";

export const cancelOptimize = () => send("cancel_optimize");
export const cancelDedup = () => send("cancel_dedup");
