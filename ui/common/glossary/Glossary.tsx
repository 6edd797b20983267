import { useId, useMemo, useState } from "react";
import {
  GLOSSARY_CATEGORIES,
  GLOSSARY_TERMS,
  categoryLabel,
  filterGlossary,
  type GlossaryFilter,
} from "./glossaryTerms";
import "./glossary.css";

const TABS: readonly GlossaryFilter[] = ["all", ...GLOSSARY_CATEGORIES];

/**
 * The searchable term list. Search text and tab live in this instance only, so every
 * fresh panel starts unfiltered.
 */
export function Glossary() {
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<GlossaryFilter>("all");
  const listed = useMemo(() => filterGlossary(GLOSSARY_TERMS, filter, search), [filter, search]);
  const titleId = useId();

  return (
    <section className="glossary" aria-labelledby={titleId}>
      <header className="glossary-head">
        <h2 id={titleId} className="glossary-title">
          Glossary
        </h2>
        <span className="glossary-count num">
          {listed.length}/{GLOSSARY_TERMS.length}
        </span>
      </header>
      <div className="glossary-tabs" role="group" aria-label="Filter by category">
        {TABS.map((tab) => (
          <button
            key={tab}
            type="button"
            className="glossary-tab"
            aria-pressed={tab === filter}
            onClick={() => setFilter(tab)}
          >
            {categoryLabel(tab)}
          </button>
        ))}
      </div>
      <input
        className="glossary-search"
        type="search"
        aria-label="Search glossary"
        placeholder="Search…"
        value={search}
        onChange={(event) => setSearch(event.target.value)}
      />
      {listed.length === 0 ? (
        <p className="glossary-empty">No matches.</p>
      ) : (
        <dl className="glossary-list">
          {listed.map((entry) => (
            <div key={entry.term} className="glossary-entry">
              <dt className="glossary-entry-head">
                <span className="glossary-term">{entry.term}</span>
                {entry.era === "classic" && (
                  <span className="glossary-era glossary-era-classic">pre-2026</span>
                )}
                {entry.era === "2026" && (
                  <span className="glossary-era glossary-era-2026">new in 2026</span>
                )}
                <span className="glossary-category">{entry.category}</span>
              </dt>
              <dd className="glossary-definition">{entry.definition}</dd>
            </div>
          ))}
        </dl>
      )}
    </section>
  );
}

/** The `glossary-quick` dashboard widget: the same panel, filling its slot. */
export function GlossaryWidget() {
  return (
    <div className="glossary-widget">
      <Glossary />
    </div>
  );
}
