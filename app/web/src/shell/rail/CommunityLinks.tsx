// The rail footer's community links: forum, chat server and support page, opened in the browser.
import { Icon } from "../../controls/Icon";
import { communityLinks, openAddress } from "../../updates/community";

const LINKS = communityLinks();

export function CommunityLinks({ tight }: { tight: boolean }) {
  if (LINKS.length === 0) return null;
  return (
    <div className="pln-rail-community" role="group" aria-label="Community" data-rail-extra="">
      {LINKS.map((l) => (
        <button
          key={l.id}
          type="button"
          className="pln-rail-community-link"
          aria-label={l.label}
          title={l.label}
          onClick={() => openAddress(l.url)}
        >
          <Icon name={l.icon} size={tight ? 14 : 17} />
        </button>
      ))}
    </div>
  );
}
