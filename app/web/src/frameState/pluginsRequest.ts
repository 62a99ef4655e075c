// What another view asks of the Plugins view when it opens it: the Suwayomi card's install question, or
// its Manage dialog at the sources. The root keeps a request until the card acknowledges it, so one made
// before the card mounts still reaches it.
export interface PluginsRequest {
  promptInstall?: boolean;
  focusSources?: boolean;
}
export type PluginsFlag = keyof PluginsRequest;

/** The request with one flag acknowledged; null once none is left. */
export function acknowledge(request: PluginsRequest | null, flag: PluginsFlag): PluginsRequest | null {
  if (!request?.[flag]) return request;
  const rest = { ...request, [flag]: false };
  return rest.promptInstall || rest.focusSources ? rest : null;
}

/** A new request adds its flags to one still waiting. */
export function mergeRequest(waiting: PluginsRequest | null, next: PluginsRequest | undefined): PluginsRequest | null {
  if (!next?.promptInstall && !next?.focusSources) return waiting;
  return {
    promptInstall: !!(waiting?.promptInstall || next.promptInstall),
    focusSources: !!(waiting?.focusSources || next.focusSources),
  };
}
