// The shell's script modules. Modules load on first use and stay loaded; outside the shell none is ever
// requested.

const loaders = {
  core: () => import("./modules/core"),
  event: () => import("./modules/event"),
  window: () => import("./modules/window"),
  app: () => import("./modules/app"),
  dialog: () => import("./modules/dialog"),
  opener: () => import("./modules/opener"),
  updater: () => import("./modules/updater"),
  notification: () => import("./modules/notification"),
  autostart: () => import("./modules/autostart"),
  http: () => import("./modules/http"),
};

export type ShellModuleName = keyof typeof loaders;
type ModuleOf<K extends ShellModuleName> = Awaited<ReturnType<(typeof loaders)[K]>>;

const cache = new Map<ShellModuleName, Promise<unknown>>();

/** Names of the modules requested so far (tests check that none is requested outside the shell). */
export function requestedShellModules(): ShellModuleName[] {
  return [...cache.keys()];
}

export function loadShellModule<K extends ShellModuleName>(name: K): Promise<ModuleOf<K>> {
  let p = cache.get(name) as Promise<ModuleOf<K>> | undefined;
  if (!p) {
    p = loaders[name]() as Promise<ModuleOf<K>>;
    // A failed load may be retried by the next caller.
    p.catch(() => cache.delete(name));
    cache.set(name, p);
  }
  return p;
}
