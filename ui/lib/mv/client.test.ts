// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../../test/fakeHost";

// The endpoint is chosen once per page load, so each case loads the module afresh.
async function freshClient() {
  vi.resetModules();
  return import("./client");
}

describe("MV_GRAPHQL_URL", () => {
  afterEach(() => {
    vi.unstubAllEnvs();
  });

  it("uses the page's own origin path in a plain browser", async () => {
    vi.stubEnv("VITE_MV_GRAPHQL_URL", "");
    expect((await freshClient()).MV_GRAPHQL_URL).toBe("/mv/api/graphql");
  });

  it("talks to the loopback port directly inside the desktop host", async () => {
    vi.stubEnv("VITE_MV_GRAPHQL_URL", "");
    installFakeHost();
    expect((await freshClient()).MV_GRAPHQL_URL).toBe("http://127.0.0.1:10101/api/graphql");
  });

  it("prefers a build-time override in both settings", async () => {
    vi.stubEnv("VITE_MV_GRAPHQL_URL", " http://127.0.0.1:20202/api/graphql ");
    expect((await freshClient()).MV_GRAPHQL_URL).toBe("http://127.0.0.1:20202/api/graphql");
    installFakeHost();
    expect((await freshClient()).MV_GRAPHQL_URL).toBe("http://127.0.0.1:20202/api/graphql");
  });
});

describe("mvFetch", () => {
  it("uses the page's fetch outside the host, passing everything through", async () => {
    const fetchMock = vi.fn(() => Promise.resolve(new Response('{"data":{}}', { status: 200 })));
    vi.stubGlobal("fetch", fetchMock);
    const { mvFetch } = await freshClient();
    const controller = new AbortController();
    const init = { method: "POST", body: "{}", signal: controller.signal };
    const res = await mvFetch("/mv/api/graphql", init);
    expect(fetchMock).toHaveBeenCalledWith("/mv/api/graphql", init);
    expect(await res.json()).toEqual({ data: {} });
  });

  it("hands the request to the host's fetch facility inside the host", async () => {
    const pageFetch = vi.fn();
    vi.stubGlobal("fetch", pageFetch);
    const host = installFakeHost({
      host: (op) =>
        op === "fetch"
          ? Promise.resolve({
              status: 200,
              statusText: "OK",
              headers: [["content-type", "application/json"]],
              body: '{"data":{"__typename":"Query"}}',
            })
          : Promise.reject("unexpected op"),
    });
    const { mvFetch } = await freshClient();
    const res = await mvFetch("http://127.0.0.1:10101/api/graphql", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: '{"query":"{ __typename }"}',
    });
    expect(pageFetch).not.toHaveBeenCalled();
    expect(res.status).toBe(200);
    expect(await res.json()).toEqual({ data: { __typename: "Query" } });
    expect(host.host).toHaveBeenCalledWith(
      "fetch",
      expect.objectContaining({
        url: "http://127.0.0.1:10101/api/graphql",
        method: "POST",
        body: '{"query":"{ __typename }"}',
      }),
    );
  });
});

describe("requestGraphql", () => {
  it.each([
    ["without variables", undefined, { query: "{ version }" }],
    ["with variables", { id: "7" }, { query: "{ version }", variables: { id: "7" } }],
  ])("posts one JSON envelope %s to the endpoint", async (_, variables, body) => {
    vi.stubEnv("VITE_MV_GRAPHQL_URL", "");
    const fetchMock = vi.fn((_url: string, _init: RequestInit) =>
      Promise.resolve(new Response("{}")),
    );
    vi.stubGlobal("fetch", fetchMock);
    const { requestGraphql } = await freshClient();
    const controller = new AbortController();
    await requestGraphql("{ version }", { variables, signal: controller.signal });

    const [url, init] = fetchMock.mock.calls[0]!;
    expect(url).toBe("/mv/api/graphql");
    expect(init.method).toBe("POST");
    expect(new Headers(init.headers).get("content-type")).toBe("application/json");
    expect(JSON.parse(init.body as string)).toEqual(body);
    expect(init.signal).toBe(controller.signal);
    vi.unstubAllEnvs();
  });
});
