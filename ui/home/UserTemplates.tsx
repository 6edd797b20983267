import { useCallback, useEffect, useState } from "react";
import { STORAGE_KEYS, onStoredKeyChanged, readUserTemplates } from "../lib/stores";
import { findStarter, type Template } from "../session/templates";
import {
  deleteUserTemplate,
  onUserTemplatesStored,
  renameUserTemplate,
  resetForkToStarter,
} from "../session/userTemplates";
import { LayoutPreview, sessionsText } from "./LayoutPreview";
import { sessionHref } from "./recommend";

function useUserTemplates(): [Template[], () => void] {
  const [templates, setTemplates] = useState<Template[]>(() => readUserTemplates().templates);
  const reload = useCallback(() => setTemplates(readUserTemplates().templates), []);
  // Another window (a session page forking a starter) may change the list meanwhile,
  // and so may this page (templates restored from text that could not be read).
  useEffect(() => {
    const stopOthers = onStoredKeyChanged(STORAGE_KEYS.userTemplates, reload);
    const stopHere = onUserTemplatesStored(reload);
    return () => {
      stopOthers();
      stopHere();
    };
  }, [reload]);
  return [templates, reload];
}

function starterNameOf(parentId: string): string {
  return parentId.startsWith("starter:") ? parentId.slice("starter:".length) : parentId;
}

/** The user's own layouts, with their rename, reset and delete buttons. */
export function UserTemplates() {
  const [templates, reload] = useUserTemplates();
  if (templates.length === 0) return null;

  return (
    <section className="home-section" aria-labelledby="user-templates-heading">
      <h2 id="user-templates-heading" className="section-title">
        Your custom templates
      </h2>
      <ul className="template-grid">
        {templates.map((template) => (
          <li key={template.id}>
            <UserTemplateCard template={template} onChanged={reload} />
          </li>
        ))}
      </ul>
    </section>
  );
}

function UserTemplateCard({ template, onChanged }: { template: Template; onChanged: () => void }) {
  const rename = () => {
    const answer = window.prompt("Rename template", template.name);
    if (answer === null) return;
    // A blank name is refused by the store operation and leaves the card as it was;
    // a failed save has been reported, and the card shows what is stored.
    renameUserTemplate(template.id, answer);
    onChanged();
  };

  const reset = () => {
    const confirmed = window.confirm(
      `Reset "${template.name}" to its starter layout? This discards every slot edit you've made to this template — name and ID stay the same.`,
    );
    if (!confirmed) return;
    if (
      resetForkToStarter(template.id) === undefined &&
      findStarter(template.parentId ?? "") === undefined
    ) {
      window.alert("Could not reset — the original starter is no longer available.");
    }
    // A failed save has been reported already; the card shows what is stored.
    onChanged();
  };

  const remove = () => {
    if (!window.confirm("Delete this custom template?")) return;
    deleteUserTemplate(template.id);
    // Also when nothing was removed: the list then shows what the store really holds.
    onChanged();
  };

  return (
    <div className="template-card user-template-card">
      <a className="template-card-link" href={sessionHref(template.id)}>
        <LayoutPreview template={template} />
        <span className="template-name">{template.name}</span>
        <span className="template-sessions muted">{sessionsText(template)}</span>
      </a>
      <div className="template-actions">
        <button type="button" aria-label="Rename template" onClick={rename}>
          Rename
        </button>
        {template.parentId !== undefined && (
          <button
            type="button"
            aria-label="Reset template to starter"
            title={`Discard edits and restore the original "${starterNameOf(template.parentId)}" layout`}
            onClick={reset}
          >
            Reset
          </button>
        )}
        <button type="button" aria-label="Delete template" onClick={remove}>
          Delete
        </button>
      </div>
    </div>
  );
}
