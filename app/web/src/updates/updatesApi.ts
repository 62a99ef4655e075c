// What the root's update state offers the rest of the app.
import type { UpdateInfo } from "./updates";

export interface UpdatesApi {
  /** The update the last successful check found, until it is installed. */
  pending: UpdateInfo | null;
  setPending: (u: UpdateInfo | null) => void;
  /** Opens the dialog; resolves with its closing sentence. */
  offer: (update: UpdateInfo) => Promise<string>;
}
