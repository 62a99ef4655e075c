// The outside pages the card opens: build settings, the projects' public pages by default.
import { DISCORD_INVITE } from "../../../updates/community";
import type { ServerConnection } from "../../../sources/suwayomi";
import { SERVER_BASE_URL } from "../../../sources/suwayomi";

export const LINKS = __PAGELIN_SUWAYOMI_LINKS__;
export { DISCORD_INVITE };

const base = (c: ServerConnection) => (c.url || SERVER_BASE_URL).replace(/\/+$/, "");
/** The server's own extensions page, where sources are added. */
export const extensionsPage = (c: ServerConnection) => `${base(c)}/browse?tab=extensions`;
/** The server's web interface. */
export const serverPage = (c: ServerConnection) => base(c);
