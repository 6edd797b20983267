import { STARTERS } from "../session/templates";
import { LayoutPreview, sessionsText } from "./LayoutPreview";
import { sessionHref } from "./recommend";

/** Every built-in layout, each opening the session page with it. */
export function StarterTemplates() {
  return (
    <section className="home-section" aria-labelledby="starters-heading">
      <h2 id="starters-heading" className="section-title">
        All starter templates
      </h2>
      <ul className="template-grid">
        {STARTERS.map((starter) => (
          <li key={starter.id}>
            <a className="template-card template-card-link" href={sessionHref(starter.id)}>
              <LayoutPreview template={starter} />
              <span className="template-name">{starter.name}</span>
              <span className="template-sessions muted">{sessionsText(starter)}</span>
              <span className="template-description muted">{starter.description}</span>
            </a>
          </li>
        ))}
      </ul>
    </section>
  );
}
