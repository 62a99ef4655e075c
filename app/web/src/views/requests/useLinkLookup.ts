// Reading a source link into the Contribute form: what it found, what it says, and the volumes it lists.
import { useState, type Dispatch, type SetStateAction } from "react";
import { lookupLink } from "../../contrib/client";
import { lookupValues, mergeLookup, mergeText, type ContribForm } from "../../contrib/form";
import type { Found } from "./LinkField";
import type { Reference } from "./PlanEditor";

export function useLinkLookup(setForm: Dispatch<SetStateAction<ContribForm>>, onRead: () => void) {
  const [reading, setReading] = useState(false);
  const [found, setFound] = useState<Found | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [reference, setReference] = useState<Reference | null>(null);

  const lookup = async (link: string) => {
    setReading(true);
    setMessage(null);
    try {
      const { source, fields } = await lookupLink(link);
      const got = lookupValues(fields);
      const name = source || "The link";
      setForm((f) => {
        const m = mergeLookup(f.values, got, f.kind);
        if (f.kind === "edit") setMessage(mergeText(m, name));
        return { ...f, values: m.values };
      });
      setFound({ source: name, got });
      setReference(got.volumes ? { source: name, count: Number(got.volumes) } : null);
      onRead();
    } catch (e) {
      setMessage(e instanceof Error && e.message ? e.message : "Couldn't read that link.");
    } finally {
      setReading(false);
    }
  };

  const reset = () => {
    setFound(null);
    setMessage(null);
    setReference(null);
  };

  return { reading, found, message, reference, lookup, reset };
}
