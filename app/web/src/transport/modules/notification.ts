import { invoke } from "./core";

export const isPermissionGranted = () => invoke<boolean | null>("plugin:notification|is_permission_granted").then(Boolean);
