/**
 * The user's own templates: forks of the starters, kept in the UserTemplates store.
 * Every operation reads the whole stored record, builds a new list and writes the
 * whole record back; none changes a template it was given.
 */
import { readUserTemplates, writeUserTemplates } from "../lib/stores";
import { cloneTemplate, findStarter, STARTERS, type Template } from "./templates";

const STARTER_PREFIX = "starter:";
const FORK_PREFIX = "forked:";

function storedTemplates(): Template[] {
  return [...readUserTemplates().templates];
}

function store(templates: Template[]): boolean {
  return writeUserTemplates({ schemaVersion: 1, templates });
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

/** Makes, stores and returns a fork of the template (returned even if the write fails). */
export function forkTemplate(template: Template): Template {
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
  store([...templates, fork]);
  return fork;
}

/**
 * Stores the template with a fresh `updatedAt`, in place of the stored one with the
 * same id or at the end; returns what it stored (even if the write fails).
 */
export function saveUserTemplate(template: Template): Template {
  const saved: Template = { ...cloneTemplate(template), updatedAt: new Date().toISOString() };
  const templates = storedTemplates();
  const index = templates.findIndex((t) => t.id === saved.id);
  if (index === -1) templates.push(saved);
  else templates[index] = saved;
  store(templates);
  return saved;
}

/** The renamed user template, or nothing for a blank name or an unknown id. */
export function renameUserTemplate(id: string, name: string): Template | undefined {
  const trimmed = name.trim();
  if (trimmed === "") return undefined;
  const templates = storedTemplates();
  const index = templates.findIndex((t) => t.id === id);
  const current = templates[index];
  if (current === undefined) return undefined;
  const renamed: Template = { ...current, name: trimmed, updatedAt: new Date().toISOString() };
  templates[index] = renamed;
  store(templates);
  return renamed;
}

/** Removes every user template with the id; true when one was there. */
export function deleteUserTemplate(id: string): boolean {
  const templates = storedTemplates();
  const kept = templates.filter((t) => t.id !== id);
  if (kept.length === templates.length) return false;
  store(kept);
  return true;
}

/**
 * Rebuilds a fork from its starter, keeping its id (and so its focal-driver choice),
 * name, parent and creation time. Nothing for an unknown id, a template without a
 * parent, or a parent that is not a starter.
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
  store(templates);
  return reset;
}
