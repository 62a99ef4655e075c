// The root's own profile: `me` for the signed-in user (cleared when the user changes), its operations, and
// the publishing of what the user reads, on the triggers below and never two at once.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { deviceId } from "../account/client";
import type { CatalogueSeries } from "../catalog/types";
import type { CollectionsData } from "../collections/model";
import { recentReading } from "../library/progress";
import { readLog } from "../library/readingLog";
import { useWindowEvent } from "../transport/windowEvents";
import {
  avatarUpload,
  bannerUpload,
  browserCodec,
  ANIMATED_PHOTO_ON,
  BANNER_UPDATED,
  PHOTO_REMOVED,
  PHOTO_UPDATED,
  type PictureCodec,
} from "./pictures";
import { Publisher, type SettingsChange } from "./publisher";
import {
  deleteAvatar,
  deleteBanner,
  fetchMe,
  postAvatar,
  postBanner,
  profileErrorText,
  publishMe,
  putMascot,
  putUsername,
} from "./service";
import { buildSnapshot, ownDisplay, type OwnDisplay, type SnapshotInputs } from "./snapshot";
import type { OwnProfile } from "./types";

export const PUBLISH_AFTER_READING_MS = 45_000;
export const PUBLISH_AFTER_CATALOGUE_MS = 3000;
export const PUBLISH_AFTER_LOAD_MS = 5000;
export const PUBLISH_AFTER_NAME_MS = 1000;
export const PUBLISH_EVERY_MS = 1_800_000;

export interface ProfileState {
  /** The signed-in user's profile; null while signed out, loading, or after a failed load. */
  me: OwnProfile | null;
  /** The last failure's sentence, or "". */
  error: string;
  /** True while `me` is being fetched. */
  loading: boolean;
  reload: () => Promise<void>;
  /** Merges the change into `me` at once and publishes it; rejects with the sentence (the caller toasts it). */
  updateSettings: (changed: SettingsChange) => Promise<void>;
  setUsername: (name: string) => Promise<void>;
  /** Uploads a photo (toasting its success); answers whether it is animated. Rejects with the sentence. */
  uploadAvatar: (file: File) => Promise<boolean>;
  removeAvatar: () => Promise<void>;
  setMascot: (id: string | null) => Promise<void>;
  uploadBanner: (file: File) => Promise<void>;
  removeBanner: () => Promise<void>;
  /** What the own Profile view shows: what would be published, with every collection, streak and month. */
  display: () => OwnDisplay;
  /** The reader whose profile card is open over the views, or null; `openReader` opens it. */
  readerCard: string | null;
  openReader: (username: string) => void;
  closeReader: () => void;
}

export interface ProfileRootInput {
  userId: string | null;
  catalogue: readonly CatalogueSeries[];
  collections: CollectionsData;
  /** The program's version, sent with every publish. */
  version: string;
  toast: (message: string, kind?: "info" | "success" | "error", duration?: number | null) => unknown;
  /** How pictures are read and drawn: the web view's canvas unless given. */
  codec?: PictureCodec;
}

export function useProfileRoot(p: ProfileRootInput): ProfileState {
  const [me, setMeState] = useState<OwnProfile | null>(null);
  const [error, setError] = useState("");
  const [loading, setLoading] = useState(false);
  const [readerCard, setReaderCard] = useState<string | null>(null);
  const meRef = useRef(me);
  const inputs = useRef(p);
  inputs.current = p;
  // Answers for an earlier user are dropped.
  const generation = useRef(0);

  const setMe = useCallback((next: OwnProfile | null) => {
    meRef.current = next;
    setMeState(next);
  }, []);

  const snapshotInputs = (): SnapshotInputs => ({
    progress: recentReading(),
    catalogue: inputs.current.catalogue,
    collections: inputs.current.collections,
    log: readLog(),
    now: Date.now(),
  });

  const publisher = useMemo(
    () =>
      new Publisher(async (settings) => {
        const current = meRef.current;
        if (!current && !settings) return;
        const gen = generation.current;
        const merged = { ...current?.settings, ...settings };
        const snapshot = buildSnapshot(snapshotInputs(), merged);
        const days = readLog();
        try {
          const answer = await publishMe({
            ...(settings ? { settings } : {}),
            snapshot,
            activity: { device: await deviceId(), days },
            milestones: { chapters: snapshot.stats.chapters, completed: snapshot.stats.completed },
            version: inputs.current.version,
          });
          if (gen !== generation.current) return;
          const waiting = publisher.waitingSettings();
          setMe(waiting ? { ...answer, settings: { ...answer.settings, ...waiting } } : answer);
          setError("");
        } catch (e) {
          if (gen === generation.current) setError(profileErrorText(e));
          throw e;
        }
      }),
    // The publisher lives as long as the root; it reads everything else through refs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  const load = useCallback(async () => {
    const gen = generation.current;
    setLoading(true);
    try {
      const answer = await fetchMe();
      if (gen !== generation.current) return;
      setMe(answer);
      setError("");
    } catch (e) {
      if (gen === generation.current) setError(profileErrorText(e));
    } finally {
      if (gen === generation.current) setLoading(false);
    }
  }, [setMe]);

  const { userId } = p;
  useEffect(() => {
    generation.current++;
    publisher.stop();
    setMe(null);
    setError("");
    setReaderCard(null);
    if (userId) void load();
    else setLoading(false);
  }, [userId, load, publisher, setMe]);

  // Triggers. The catalogue's comes first, so that when both start together the later 5000 ms one wins.
  const loaded = me !== null;
  const catalogueSize = loaded ? p.catalogue.length : 0;
  useEffect(() => {
    if (catalogueSize === 0) return;
    publisher.schedule(PUBLISH_AFTER_CATALOGUE_MS);
    const every = setInterval(() => publisher.publish().catch(() => {}), PUBLISH_EVERY_MS);
    return () => clearInterval(every);
  }, [catalogueSize, publisher]);
  useEffect(() => {
    if (loaded) publisher.schedule(PUBLISH_AFTER_LOAD_MS);
  }, [loaded, p.collections, publisher]);
  const afterReading = () => {
    if (meRef.current && inputs.current.catalogue.length > 0) publisher.schedule(PUBLISH_AFTER_READING_MS);
  };
  useWindowEvent("pagelin:reading-logged", afterReading);
  useWindowEvent("pagelin:progress-synced", afterReading);
  useEffect(() => () => publisher.stop(), [publisher]);

  /** Runs a request that answers the own profile, for the user it started with. */
  const take = useCallback(
    async (request: () => Promise<OwnProfile>): Promise<OwnProfile> => {
      const gen = generation.current;
      const answer = await request();
      if (gen === generation.current) setMe(answer);
      return answer;
    },
    [setMe],
  );

  return useMemo<ProfileState>(
    () => ({
      me,
      error,
      loading,
      reload: load,
      updateSettings: (changed) => {
        const current = meRef.current;
        if (current) setMe({ ...current, settings: { ...current.settings, ...changed } });
        return publisher.publish(changed).catch((e) => {
          throw new Error(profileErrorText(e));
        });
      },
      setUsername: async (name) => {
        await take(() => putUsername(name));
        publisher.schedule(PUBLISH_AFTER_NAME_MS);
      },
      uploadAvatar: async (file) => {
        const up = await avatarUpload(file, inputs.current.codec ?? browserCodec);
        await take(() => postAvatar(up.image, up.still));
        inputs.current.toast(up.animated ? ANIMATED_PHOTO_ON : PHOTO_UPDATED, "success");
        return up.animated;
      },
      removeAvatar: async () => {
        await take(deleteAvatar);
        inputs.current.toast(PHOTO_REMOVED, "success");
      },
      setMascot: async (id) => void (await take(() => putMascot(id))),
      uploadBanner: async (file) => {
        const image = await bannerUpload(file, inputs.current.codec ?? browserCodec);
        await take(() => postBanner(image));
        inputs.current.toast(BANNER_UPDATED, "success");
        publisher.schedule(PUBLISH_AFTER_NAME_MS);
      },
      removeBanner: async () => void (await take(deleteBanner)),
      display: () => ownDisplay(snapshotInputs()),
      readerCard,
      openReader: (username) => setReaderCard(username || null),
      closeReader: () => setReaderCard(null),
    }),
    [me, error, loading, load, publisher, take, setMe, readerCard],
  );
}
