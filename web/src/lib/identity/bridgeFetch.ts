type Invoke = <T = unknown>(name: string, args?: Record<string, unknown>) => Promise<T>;

interface HttpReply {
  status: number;
  statusText?: string;
  url?: string;
  headers?: [string, string][];
  body?: string | null;
}

const NULL_BODY_STATUS = [101, 103, 204, 205, 304];

async function bodyText(body: BodyInit | null | undefined): Promise<string | null> {
  if (body === null || body === undefined) return null;
  if (typeof body === 'string') return body;
  if (body instanceof URLSearchParams) return body.toString();
  if (body instanceof Blob) return body.text();
  throw new TypeError('Only text request bodies can be sent to the identity service');
}

// The identity client's requests to its own host go through the shell's
// web-request facility: the web view's network never sees them, no cookie
// is kept, and the client's authorization header lives in the app-data
// folder. Requests to any other address keep the page's own fetch.
export function createBridgeFetch(invoke: Invoke, host: string, pageFetch: typeof fetch): typeof fetch {
  return async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const request = input instanceof Request ? input : undefined;
    const url = new URL(request ? request.url : String(input), location.href);
    if (url.host.toLowerCase() !== host) return pageFetch(input, init);

    url.searchParams.set('_is_native', '1');
    const headers = new Headers(init.headers ?? request?.headers);
    headers.delete('cookie');
    const authorization = await invoke<string | null>('plugin:clerk|get_client_authorization_header');
    if (authorization) headers.set('authorization', authorization);
    const pairs: [string, string][] = [];
    headers.forEach((value, name) => pairs.push([name, value]));

    let reply: HttpReply;
    try {
      reply = await invoke<HttpReply>('plugin:http|fetch', {
        method: (init.method ?? request?.method ?? 'GET').toUpperCase(),
        url: url.toString(),
        headers: pairs,
        body: await bodyText(init.body ?? null)
      });
    } catch (e) {
      // fetch() fails with a TypeError; the identity client expects that.
      throw new TypeError(typeof e === 'string' ? e : 'Failed to fetch');
    }

    const replyHeaders = new Headers();
    for (const [name, value] of reply.headers ?? []) {
      try {
        replyHeaders.append(name, value);
      } catch {
        // A header the page's Headers refuses is of no use to the client.
      }
    }
    const renewed = replyHeaders.get('authorization');
    if (renewed) await invoke('plugin:clerk|set_client_authorization_header', { header: renewed });

    const status = reply.status >= 200 && reply.status <= 599 ? reply.status : 502;
    return new Response(NULL_BODY_STATUS.includes(status) ? null : (reply.body ?? ''), {
      status,
      statusText: reply.statusText ?? '',
      headers: replyHeaders
    });
  };
}
