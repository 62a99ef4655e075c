// The parts of the Together panel that belong to the room in the reader: the turning mode and layout
// choices, and the Up next tab.
import { useLibraryRootOrNull } from "../../../frameState/context";
import type { ReaderHandle } from "../../../reader/useReaderController";
import { readyText } from "../../../together/modes";
import { roomClient } from "../../../together/roomClient";
import { startItem } from "../../../together/upNext";
import { useRoomState } from "../../../together/useTogether";
import { RoomChoices } from "./RoomChoices";
import { RoomUpNext } from "./RoomUpNext";

export function useRoomPanelParts({ ctl, state, series, volumes, notify }: ReaderHandle) {
  const client = roomClient();
  const s = useRoomState(client);
  const library = useLibraryRootOrNull()?.library;
  const room = s.room;
  if (!room) return { choices: null, upNext: null };
  const isHost = room.you === room.host;
  const ids = room.members.map((m) => m.id);
  const choices = (
    <RoomChoices
      isHost={isHost}
      mode={s.mode}
      secs={s.secs}
      layout={s.layout}
      readyLine={readyText(ids, s.ready, s.away)}
      deadline={s.deadline}
      onMode={(mode, secs) => client.setMode(mode, secs)}
      onLayout={(layout) => client.setLayout(layout)}
    />
  );
  const upNext = (
    <RoomUpNext
      isHost={isHost}
      you={room.you}
      host={room.host}
      series={series?.title ?? ""}
      chapter={state.reader?.chapter_index ?? 0}
      volumes={volumes}
      chapters={ctl.chapterList()}
      library={library?.source ?? []}
      queue={s.queue}
      suggestions={s.suggestions}
      onAdd={(item) => (isHost ? client.queueAdd(item) : client.suggest(item))}
      onRemove={client.queueRemove}
      onMove={client.queueMove}
      onStart={(item) => startItem(item, client, ctl)}
      onVote={client.voteSuggestion}
      onAccept={client.acceptSuggestion}
      onDrop={client.dropSuggestion}
      notify={notify}
    />
  );
  return { choices, upNext };
}
