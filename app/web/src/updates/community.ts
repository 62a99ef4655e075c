// The community addresses: build settings, each left out when it is empty. The banner strip and the rail's
// footer offer them; both open them in the browser.
import { isDesktop } from "../transport/desktop";
import { openUrl } from "../api/shell";
import type { IconName } from "../controls/Icon";

export const DISCORD_INVITE: string = __PAGELIN_DISCORD_INVITE__;
export const SUBREDDIT: string = __PAGELIN_SUBREDDIT__;
export const SUPPORT_URL: string = __PAGELIN_SUPPORT_URL__;

export function openAddress(url: string): void {
  if (isDesktop) void openUrl(url).catch(() => {});
  else window.open(url, "_blank", "noopener");
}

export interface CommunityLink {
  id: string;
  label: string;
  icon: IconName;
  url: string;
}

/** Only https addresses become links: an empty, plain-http or script address gives none. */
export const isLinkAddress = (url: string): boolean => {
  try {
    return new URL(url.trim()).protocol === "https:";
  } catch {
    return false;
  }
};

/** The rail footer's links: forum, chat server and support page, those with an address. */
export function communityLinks(
  urls: { forum: string; chat: string; support: string } = {
    forum: SUBREDDIT,
    chat: DISCORD_INVITE,
    support: SUPPORT_URL,
  },
): CommunityLink[] {
  const all: CommunityLink[] = [
    { id: "forum", label: "Community forum", icon: "forum", url: urls.forum },
    { id: "chat", label: "Chat with us on Discord", icon: "chat", url: urls.chat },
    { id: "support", label: "Support Pagelin", icon: "heart", url: urls.support },
  ];
  return all.filter((l) => isLinkAddress(l.url)).map((l) => ({ ...l, url: l.url.trim() }));
}
