/**
 * The diagnostics ring: recent problems worth showing to a user who asks why the
 * dashboard looks wrong. It lives in memory for one page load only, and the connection
 * panel shows and copies it. Appending never throws, because it is called from
 * failure paths that must stay quiet.
 */

export interface DiagnosticEntry {
  /** ISO 8601 UTC time of the append. */
  ts: string;
  category: string;
  text: string;
}

/** The categories the application appends under; any short text is accepted. */
export type DiagnosticCategory = "mv-fetch" | "mv-stale" | "general" | "sync" | "ai-chat";

export const MAX_DIAGNOSTIC_ENTRIES = 200;

// Replaced, never mutated, on every append: a reader holding the previous list keeps
// a consistent copy, and views can compare lists by identity to know when to redraw.
let entries: readonly DiagnosticEntry[] = [];
const listeners = new Set<() => void>();

export function appendDiagnostic(category: DiagnosticCategory | (string & {}), text: string): void {
  const entry: DiagnosticEntry = { ts: new Date().toISOString(), category, text };
  const next = [...entries, entry];
  entries = next.length > MAX_DIAGNOSTIC_ENTRIES ? next.slice(-MAX_DIAGNOSTIC_ENTRIES) : next;
  for (const listener of [...listeners]) {
    try {
      listener();
    } catch (error) {
      // One broken view must not keep the others from hearing about the entry.
      console.error("[diagnostics] listener failed", error);
    }
  }
}

/** The current entries, oldest first. */
export function readDiagnostics(): readonly DiagnosticEntry[] {
  return entries;
}

/** Calls `listener` (without arguments) after every append; returns its removal. */
export function subscribeDiagnostics(listener: () => void): () => void {
  // A wrapper makes each subscription distinct, so subscribing the same function
  // twice and removing one leaves the other in place.
  const wrapped = () => listener();
  listeners.add(wrapped);
  return () => {
    listeners.delete(wrapped);
  };
}

/** One line per entry, for pasting into a bug report. */
export function formatDiagnosticsForClipboard(
  list: readonly DiagnosticEntry[] = readDiagnostics(),
): string {
  if (list.length === 0) return "(no diagnostic entries)";
  return list.map((e) => `[${e.ts}] [${e.category}] ${e.text}`).join("\n");
}
