import { invoke } from "./core";

export const enable = () => invoke("plugin:autostart|enable").then(() => undefined);
export const disable = () => invoke("plugin:autostart|disable").then(() => undefined);
export const isEnabled = () => invoke<boolean>("plugin:autostart|is_enabled").then(Boolean);
