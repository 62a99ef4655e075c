// Web requests through the shell's HTTP plugin, limited to its allow-list.
import { invoke } from "./core";

interface FetchSendAnswer {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

// The body comes as base64 text: a JSON list of numbers would be up to four times the body.
function fromBase64(text: string): ArrayBuffer {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes.buffer;
}

export async function fetch(
  input: string,
  init: RequestInit = {},
  options: { secretHeaders?: string[] } = {},
): Promise<Response> {
  const req = new Request(input, init);
  const body = req.body ? Array.from(new Uint8Array(await req.arrayBuffer())) : null;
  const rid = await invoke<number>("plugin:http|fetch", {
    clientConfig: {
      method: req.method,
      url: input,
      headers: [...req.headers.entries()],
      secretHeaders: options.secretHeaders ?? [],
      data: body,
    },
  });
  const onAbort = () => void invoke("plugin:http|fetch_cancel", { rid }).catch(() => {});
  init.signal?.addEventListener("abort", onAbort);
  try {
    const sent = await invoke<FetchSendAnswer>("plugin:http|fetch_send", { rid });
    const text = await invoke<string>("plugin:http|fetch_read_body", { rid: sent.rid });
    const data = fromBase64(text);
    const nullBody = [101, 103, 204, 205, 304].includes(sent.status);
    const res = new Response(nullBody ? null : data, {
      status: sent.status,
      statusText: sent.statusText,
      headers: sent.headers,
    });
    Object.defineProperty(res, "url", { value: sent.url });
    return res;
  } finally {
    init.signal?.removeEventListener("abort", onAbort);
  }
}
