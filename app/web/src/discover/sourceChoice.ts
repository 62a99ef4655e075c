// Which source a download from Discover uses: the user's pin for the series, else the first source in order
// that finds it strictly, except that a match on Weeb Central wins as soon as it comes. Every source is
// asked at once.
export interface SourceRef {
  id: string;
  name: string;
}

export interface SourceMatch {
  sourceId: string;
  sourceName: string;
  mangaId: number | string;
  matchTitle: string;
  url?: string;
}

const WEEB_CENTRAL = /weeb\s*central/i;

export async function chooseSource(
  ordered: readonly SourceRef[],
  pinned: SourceMatch | null,
  find: (source: SourceRef) => Promise<SourceMatch | null>,
): Promise<SourceMatch | null> {
  if (pinned) return pinned;
  if (ordered.length === 0) return null;
  return new Promise((resolve) => {
    const answers: (SourceMatch | null | undefined)[] = ordered.map(() => undefined);
    let settled = false;
    const decide = () => {
      if (settled) return;
      // The first in order wins once every source before it has answered without a match.
      for (const a of answers) {
        if (a === undefined) return;
        if (a) {
          settled = true;
          return resolve(a);
        }
      }
      settled = true;
      resolve(null);
    };
    ordered.forEach((s, i) => {
      find(s)
        .catch(() => null)
        .then((m) => {
          answers[i] = m;
          if (m && WEEB_CENTRAL.test(s.name) && !settled) {
            settled = true;
            return resolve(m);
          }
          decide();
        });
    });
  });
}
