import { describe, expect, it, vi } from 'vitest';
import { createBridgeFetch } from './bridgeFetch';
import { identityHost } from './publishableKey';

const key = (host: string, kind = 'live') => `pk_${kind}_${btoa(`${host}$`)}`;

describe('publishable key', () => {
  it.each([
    [key('clerk.vessa.example'), 'clerk.vessa.example'],
    [key('127.0.0.1:8443', 'test'), '127.0.0.1:8443']
  ])('%s names %s', (k, host) => expect(identityHost(k)).toBe(host));

  it.each(['', 'pk_live_', 'sk_live_' + btoa('a.b$'), 'pk_live_' + btoa('a.b'), 'pk_live_' + btoa('a/b$'), 'pk_live_!!'])(
    'refuses %j',
    (k) => expect(() => identityHost(k)).toThrow('The identity service key is not valid')
  );
});

describe('identity requests over the shell', () => {
  function setup(reply: unknown, stored: string | null = 'Bearer old') {
    const calls: [string, unknown][] = [];
    const invoke = vi.fn(async (name: string, args?: Record<string, unknown>) => {
      calls.push([name, args]);
      if (name === 'plugin:clerk|get_client_authorization_header') return stored;
      if (name === 'plugin:http|fetch') {
        if (typeof reply === 'string') throw reply;
        return reply;
      }
      return null;
    }) as never;
    const pageFetch = vi.fn(async () => new Response('page'));
    return { calls, pageFetch, fetch: createBridgeFetch(invoke, 'clerk.vessa.example', pageFetch as never) };
  }

  it('sends the request with the stored header and _is_native, and keeps the renewed header', async () => {
    const { calls, fetch } = setup({
      status: 200,
      statusText: 'OK',
      headers: [
        ['content-type', 'application/json'],
        ['authorization', 'Bearer new']
      ],
      body: '{"response":{}}'
    });
    const response = await fetch(new URL('https://clerk.vessa.example/v1/client?a=1'), {
      method: 'post',
      headers: { 'content-type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({ identifier: 'a@b.c' }),
      credentials: 'include'
    });
    expect(response.status).toBe(200);
    await expect(response.json()).resolves.toEqual({ response: {} });
    expect(calls[1]).toEqual([
      'plugin:http|fetch',
      {
        method: 'POST',
        url: 'https://clerk.vessa.example/v1/client?a=1&_is_native=1',
        headers: [
          ['authorization', 'Bearer old'],
          ['content-type', 'application/x-www-form-urlencoded']
        ],
        body: 'identifier=a%40b.c'
      }
    ]);
    expect(calls[2]).toEqual(['plugin:clerk|set_client_authorization_header', { header: 'Bearer new' }]);
  });

  it('gives a 204 reply no body and fails like fetch when the shell refuses', async () => {
    expect((await setup({ status: 204, headers: [], body: '' }).fetch('https://clerk.vessa.example/v1/x')).status).toBe(204);
    await expect(
      setup('error sending request: Couldn\'t resolve host name').fetch('https://clerk.vessa.example/v1/x')
    ).rejects.toThrow(new TypeError("error sending request: Couldn't resolve host name"));
  });

  it('leaves requests to other addresses to the page', async () => {
    const { calls, pageFetch, fetch } = setup({ status: 200 });
    await fetch('/_app/version.json');
    expect(pageFetch).toHaveBeenCalledTimes(1);
    expect(calls).toEqual([]);
  });
});
