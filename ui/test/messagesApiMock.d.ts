import type { IncomingHttpHeaders } from "node:http";

export interface MockRequest {
  method: string;
  path: string;
  headers: IncomingHttpHeaders;
  body: Record<string, unknown>;
}

export type MockReply =
  | { chunks?: string[]; delayMs?: number; hold?: boolean; headers?: Record<string, string> }
  | { status: number; body?: unknown; headers?: Record<string, string> }
  | { hang: true };

export interface MessagesApiMock {
  url: string;
  requests: MockRequest[];
  /** Requests to anything but the messages endpoint. */
  unexpected: string[];
  enqueue(...replies: MockReply[]): void;
  /** Forgets the recorded requests and the replies not used yet. */
  reset(): void;
  close(): Promise<void>;
}

export function startMessagesApiMock(options?: {
  respond?: (request: MockRequest) => MockReply | undefined;
}): Promise<MessagesApiMock>;
