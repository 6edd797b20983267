import type { ReactNode, Ref } from "react";
import "./panel.css";

export interface WidgetFrameProps {
  /** The accessible name of the widget's region. */
  label: string;
  /** The upper-case heading. */
  title: string;
  /** Controls in the head after the title: a selector, a badge. */
  controls?: ReactNode;
  /** The figures on the right of the head ("12 msg", "LAP 4 / 57"). */
  meta?: string;
  metaTitle?: string;
  /** Extra classes for the figures. */
  metaClassName?: string;
  /** When set, this line stands in for the body: there is nothing to show. */
  empty?: string | undefined;
  className?: string;
  ref?: Ref<HTMLElement>;
  children?: ReactNode;
}

/**
 * The frame of every widget: a region named for assistive technology, a one-line
 * head with the title and the figures, then the body or a muted line saying why
 * there is none.
 */
export function WidgetFrame({
  label,
  title,
  controls,
  meta,
  metaTitle,
  metaClassName,
  empty,
  className,
  ref,
  children,
}: WidgetFrameProps) {
  return (
    <section
      ref={ref}
      className={className === undefined ? "widget-panel" : `widget-panel ${className}`}
      aria-label={label}
    >
      <header className="widget-head">
        <h2 className="widget-title">{title}</h2>
        {controls}
        {meta !== undefined && (
          <span
            className={`widget-meta num${metaClassName === undefined ? "" : ` ${metaClassName}`}`}
            title={metaTitle}
          >
            {meta}
          </span>
        )}
      </header>
      {empty !== undefined ? <p className="widget-empty">{empty}</p> : children}
    </section>
  );
}
