/**
 * Transport to MultiViewer's GraphQL endpoint. Every MultiViewer request of the
 * application goes through `requestGraphql` (or `postGraphql`, which reads the answer
 * too) and `mvFetch`, so the request envelope and the choice between the desktop
 * host's fetch facility and the page's own fetch are made in one place.
 */
import { hostFetch, isDesktopHost } from "../bridge";

const HOST_ENDPOINT = "http://127.0.0.1:10101/api/graphql";
// The dev and preview servers forward this path to MultiViewer, which sends no
// cross-origin headers of its own.
const BROWSER_ENDPOINT = "/mv/api/graphql";

function chooseEndpoint(): string {
  const override = import.meta.env.VITE_MV_GRAPHQL_URL;
  if (typeof override === "string" && override.trim() !== "") return override.trim();
  return isDesktopHost() ? HOST_ENDPOINT : BROWSER_ENDPOINT;
}

/** Fixed when the page loads; the host marker is present before any script runs. */
export const MV_GRAPHQL_URL: string = chooseEndpoint();

/**
 * The standard fetch contract. Inside the desktop host the host makes the request,
 * within its address allow-list and free of the page's cross-origin rules.
 */
export function mvFetch(url: string, init?: RequestInit): Promise<Response> {
  if (isDesktopHost()) return hostFetch(url, init);
  return fetch(url, init);
}

export interface GraphqlRequest {
  variables?: Record<string, unknown>;
  signal?: AbortSignal;
}

/**
 * Posts one GraphQL document to MultiViewer: the only place the request envelope is
 * written. Resolves with the raw response, whatever its status, for callers that tell
 * failures apart; rejects like fetch when nothing answered or the signal aborted.
 */
export function requestGraphql(
  query: string,
  { variables, signal }: GraphqlRequest = {},
): Promise<Response> {
  return mvFetch(MV_GRAPHQL_URL, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(variables === undefined ? { query } : { query, variables }),
    ...(signal ? { signal } : {}),
  });
}

/** What a GraphQL request gave: `ok` only for a success status without `errors`. */
export interface GraphqlAnswer {
  ok: boolean;
  /** The `data` member when it is an object (also next to `errors`), else null. */
  data: Record<string, unknown> | null;
}

const FAILED: GraphqlAnswer = Object.freeze({ ok: false, data: null });

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * Posts one operation and reads its answer. Never throws: a transport failure, an
 * abort, a status outside the success range or a body that is not JSON gives no data
 * and `ok` false; GraphQL errors give `ok` false with whatever data came beside them.
 */
export async function postGraphql(
  query: string,
  variables?: Record<string, unknown>,
  signal?: AbortSignal,
): Promise<GraphqlAnswer> {
  try {
    const response = await requestGraphql(query, { variables, signal });
    if (!response.ok) return FAILED;
    const body: unknown = await response.json();
    if (!isRecord(body)) return FAILED;
    const data = isRecord(body.data) ? body.data : null;
    return { ok: !("errors" in body) && data !== null, data };
  } catch {
    return FAILED;
  }
}
