import { invoke } from "./core";

const win = (cmd: string, args?: Record<string, unknown>) => invoke(`plugin:window|${cmd}`, args ?? {});

export const minimize = () => win("minimize").then(() => undefined);
export const toggleMaximize = () => win("toggle_maximize").then(() => undefined);
export const close = () => win("close").then(() => undefined);
export const setFullscreen = (value: boolean) => win("set_fullscreen", { value }).then(() => undefined);
export const isFullscreen = () => win("is_fullscreen").then(Boolean);
export const isVisible = () => win("is_visible").then(Boolean);
