// Stop commands of the queued job kinds.
import { send } from "../transport/command";

export const cancelOptimize = () => send("cancel_optimize");
export const cancelDedup = () => send("cancel_dedup");
