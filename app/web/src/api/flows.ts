// Typed wrappers of the flow file commands. Outside the shell the path commands answer the path unchanged,
// free space answers 0 and the metadata file is not written.
import { call, outsideValue } from "../transport/command";

export const flowRenamePath = (path: string, newName: string) =>
  call<string>("flow_rename_path", { path, newName }, outsideValue(path));

export const flowMovePath = (path: string, destDir: string) =>
  call<string>("flow_move_path", { path, destDir }, outsideValue(path));

export const flowCopyPath = (path: string, destDir: string) =>
  call<string>("flow_copy_path", { path, destDir }, outsideValue(path));

/** Free bytes on the disk that holds `path`; 0 when unknown. */
export async function flowFreeSpace(path: string): Promise<number> {
  try {
    const n = await call<unknown>("flow_free_space", { path }, outsideValue(0));
    return typeof n === "number" && Number.isFinite(n) ? n : 0;
  } catch {
    return 0;
  }
}

export async function flowWriteMetadata(seriesPath: string, document: unknown): Promise<void> {
  await call<null>(
    "flow_write_metadata",
    { seriesPath, jsonText: JSON.stringify(document, null, 2) },
    outsideValue(null),
  );
}
