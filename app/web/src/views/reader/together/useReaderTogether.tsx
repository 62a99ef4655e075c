// Read Together in the reader view: the button for the top bar and the panel it opens, fed by the front end's
// one room client. Leaving the reader closes the connection only; the saved seat stays.
import { useEffect, type ReactNode } from "react";
import { useAccountOrNull, useFrameOrNull, useProfile } from "../../../frameState/context";
import type { ReaderViewState } from "../../../reader/useReaderView";
import { useReader } from "../../../reader/useReaderController";
import { roomClient, roomIdentity } from "../../../together/roomClient";
import { currentPageKey } from "../../../together/roomPage";
import { RoomPagePanel } from "../room/RoomPagePanel";
import { togetherPluginOn, useTogether } from "../../../together/useTogether";
import { useRoomsAway } from "../../../together/useRoomsAway";
import { togetherAvailable, useSiteConfigured } from "../../../site/siteStatus";
import { Popover } from "../Panels";
import { TogetherButton, TogetherPanel } from "./TogetherPanel";

interface Inputs {
  pop: ReaderViewState["pops"]["pop"];
  setPop: ReaderViewState["pops"]["setPop"];
  /** The page the reader shows (0-based), for chat lines. */
  page: number | null;
  /** The room layer's mode, layout and page-source choices, and its Up next tab. */
  choices?: ReactNode;
  upNext?: ReactNode;
}

export function useReaderTogether({ pop, setPop, page, choices, upNext }: Inputs) {
  const account = useAccountOrNull();
  const askConfirm = useFrameOrNull()?.askConfirm;
  const profile = useProfile();
  const client = roomClient();
  const open = pop === "together";
  const model = useTogether(client, open);
  const site = useSiteConfigured();
  const away = useRoomsAway(open && !model.state.room);
  const { ctl } = useReader();
  const identity = roomIdentity(profile?.me, account?.user);
  const name = identity?.name ?? "";
  const avatar = identity?.avatar ?? "";
  useEffect(() => client.setIdentity(name ? { name, avatar } : null), [client, name, avatar]);
  useEffect(() => () => client.disconnect(), [client]);

  // A build without a site has no room service unless it was given one of its own.
  if (!togetherPluginOn() || !togetherAvailable(site)) return { button: null, panel: null };
  const button = (
    <TogetherButton model={model} open={open} onToggle={() => setPop((p) => (p === "together" ? null : "together"))} />
  );
  const panel = open ? (
    <Popover className="pln-reader-together" label="Read Together" onClose={() => setPop(null)}>
      <TogetherPanel
        client={client}
        model={model}
        page={page}
        hasProfileName={!!name}
        signedIn={!!account?.user}
        onSignIn={() => account?.showSignIn()}
        away={away}
        askConfirm={askConfirm ?? (async () => false)}
        choices={choices}
        upNext={upNext}
        pageParts={
          model.state.room ? (
            <RoomPagePanel client={client} state={model.state} pageKey={() => currentPageKey(ctl)} />
          ) : null
        }
      />
    </Popover>
  ) : null;
  return { button, panel };
}
