// State a module keeps for the window's whole run, made by the module's own function: once when the module
// loads, and again whenever a fresh run is wanted. The tests want one after every test, so no test inherits
// another's queue, connection or caches; a test may also ask for one to play a restart.
const makers: (() => void)[] = [];

export function moduleState(make: () => void): void {
  make();
  makers.push(make);
}

/** Makes every module's state afresh, as a new run of the window finds it. */
export function freshModuleState(): void {
  for (const make of makers) make();
}
