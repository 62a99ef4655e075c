import { invoke } from "./core";

export const openUrl = (url: string) => invoke("plugin:opener|open_url", { url }).then(() => undefined);
export const revealItemInDir = (path: string) =>
  invoke("plugin:opener|reveal_item_in_dir", { paths: [path] }).then(() => undefined);
