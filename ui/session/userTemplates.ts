/**
 * The user's own templates: forks of the starters, kept in the UserTemplates store.
 * Every operation reads the whole stored record, builds a new list and writes the
 * whole record back; none changes a template it was given. An operation whose write
 * fails answers as if nothing happened (the store has announced the failure), so the
 * caller goes on showing what is really stored.
 */
import { readUserTemplates, writeUserTemplates } from "../lib/stores";
import { cloneTemplate, findStarter, STARTERS, TemplateSchema, type Template } from "./templates";

const STARTER_PREFIX = "starter:";
const FORK_PREFIX = "forked:";

function storedTemplates(): Template[] {
  return [...readUserTemplates().templates];
}

const changeListeners = new Set<() => void>();

function store(templates: Template[]): boolean {
  const stored = writeUserTemplates({ schemaVersion: 1, templates });
  if (stored) for (const listener of [...changeListeners]) listener();
  return stored;
}

/** Calls the handler after every change this page stores in the user templates. */
export function onUserTemplatesStored(handler: () => void): () => void {
  changeListeners.add(handler);
  return () => changeListeners.delete(handler);
}

/** A starter with that id, else the stored user template with it, else nothing. */
export function findTemplate(id: string): Template | undefined {
  return findStarter(id) ?? readUserTemplates().templates.find((t) => t.id === id);
}

/**
 * The wanted name if no starter or stored template has it, else the first free
 * "name (n)" for n from 2 to 99, else the name with the current milliseconds.
 */
export function uniqueTemplateName(wanted: string): string {
  const taken = new Set([...STARTERS, ...readUserTemplates().templates].map((t) => t.name));
  if (!taken.has(wanted)) return wanted;
  for (let n = 2; n <= 99; n++) {
    const candidate = `${wanted} (${n})`;
    if (!taken.has(candidate)) return candidate;
  }
  return `${wanted} (${Date.now()})`;
}

/** Makes, stores and returns a fork of the template; nothing when it was not stored. */
export function forkTemplate(template: Template): Template | undefined {
  const nowMs = Date.now();
  const templates = storedTemplates();
  const base = template.id.startsWith(STARTER_PREFIX)
    ? template.id.slice(STARTER_PREFIX.length)
    : template.id;
  // Two forks of the same template within one millisecond would otherwise share an id,
  // and every later rename, save or delete would hit the wrong one or both.
  const ids = new Set(templates.map((t) => t.id));
  let stamp = nowMs;
  while (ids.has(`${FORK_PREFIX}${base}:${stamp}`)) stamp += 1;
  const now = new Date(nowMs).toISOString();
  const fork: Template = {
    ...cloneTemplate(template),
    id: `${FORK_PREFIX}${base}:${stamp}`,
    name: uniqueTemplateName(`${template.name} (custom)`),
    origin: "forked",
    parentId: template.id,
    createdAt: now,
    updatedAt: now,
  };
  return store([...templates, fork]) ? fork : undefined;
}

/**
 * Stores the template with a fresh `updatedAt`, in place of the stored one with the
 * same id or at the end; returns what it stored, or nothing when the write failed.
 */
export function saveUserTemplate(template: Template): Template | undefined {
  const saved: Template = { ...cloneTemplate(template), updatedAt: new Date().toISOString() };
  const templates = storedTemplates();
  const index = templates.findIndex((t) => t.id === saved.id);
  if (index === -1) templates.push(saved);
  else templates[index] = saved;
  return store(templates) ? saved : undefined;
}

/** The renamed user template; nothing for a blank name, an unknown id or a failed write. */
export function renameUserTemplate(id: string, name: string): Template | undefined {
  const trimmed = name.trim();
  if (trimmed === "") return undefined;
  const templates = storedTemplates();
  const index = templates.findIndex((t) => t.id === id);
  const current = templates[index];
  if (current === undefined) return undefined;
  const renamed: Template = { ...current, name: trimmed, updatedAt: new Date().toISOString() };
  templates[index] = renamed;
  return store(templates) ? renamed : undefined;
}

/** Removes every user template with the id; true when one was there and is gone. */
export function deleteUserTemplate(id: string): boolean {
  const templates = storedTemplates();
  const kept = templates.filter((t) => t.id !== id);
  if (kept.length === templates.length) return false;
  return store(kept);
}

/**
 * Rebuilds a fork from its starter, keeping its id (and so its focal-driver choice),
 * name, parent and creation time. Nothing for an unknown id, a template without a
 * parent, a parent that is not a starter, or a failed write.
 */
export function resetForkToStarter(id: string): Template | undefined {
  const templates = storedTemplates();
  const index = templates.findIndex((t) => t.id === id);
  const current = templates[index];
  if (current?.parentId === undefined) return undefined;
  const parent = findStarter(current.parentId);
  if (parent === undefined) return undefined;
  const reset: Template = {
    ...cloneTemplate(parent),
    id: current.id,
    name: current.name,
    origin: "forked",
    parentId: current.parentId,
    createdAt: current.createdAt,
    updatedAt: new Date().toISOString(),
  };
  // A fork made before `createdAt` was recorded stays without one.
  if (reset.createdAt === undefined) delete reset.createdAt;
  templates[index] = reset;
  return store(templates) ? reset : undefined;
}

/**
 * The templates that still read in a stored list that as a whole could not be read:
 * every element of its `templates` array that is a valid template on its own.
 */
export function readableTemplatesIn(text: string): Template[] {
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return [];
  }
  const list =
    typeof raw === "object" && raw !== null && "templates" in raw ? raw.templates : undefined;
  if (!Array.isArray(list)) return [];
  const out: Template[] = [];
  for (const element of list) {
    const parsed = TemplateSchema.safeParse(element);
    if (parsed.success) out.push(parsed.data);
  }
  return out;
}

/**
 * Adds the readable templates of an unreadable list back to the stored ones, skipping
 * ids that are stored already. Answers how many were added, or nothing when the
 * write failed.
 */
export function restoreTemplates(text: string): number | undefined {
  const missing = missingTemplatesIn(text);
  if (missing.length === 0) return 0;
  return store([...storedTemplates(), ...missing]) ? missing.length : undefined;
}

/** The readable templates of an unreadable list whose ids are not stored now. */
export function missingTemplatesIn(text: string): Template[] {
  const ids = new Set(storedTemplates().map((t) => t.id));
  return readableTemplatesIn(text).filter((t) => !ids.has(t.id) && ids.add(t.id));
}
