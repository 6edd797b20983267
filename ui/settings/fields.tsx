/**
 * The controls every settings section is built from: a framed section, and labelled
 * fields with a hint below. Each field reports a new value; saving is the form's job.
 */
import { useId, useState, type ReactNode } from "react";
import { acceptedNumber } from "./options";

export function Section({
  title,
  description,
  children,
}: {
  title: string;
  description: ReactNode;
  children?: ReactNode;
}) {
  const id = useId();
  return (
    <section className="settings-section card" aria-labelledby={id}>
      <h2 id={id} className="settings-section-title">
        {title}
      </h2>
      <p className="settings-section-description muted">{description}</p>
      {children}
    </section>
  );
}

function Hint({ id, children }: { id: string; children?: ReactNode }) {
  if (children === undefined) return null;
  return (
    <p id={id} className="settings-hint muted">
      {children}
    </p>
  );
}

export function CheckboxField({
  label,
  hint,
  checked,
  onChange,
}: {
  label: string;
  hint?: ReactNode;
  checked: boolean;
  onChange: (checked: boolean) => void;
}) {
  const hintId = useId();
  return (
    <div className="settings-field settings-checkbox">
      <label>
        <input
          type="checkbox"
          checked={checked}
          aria-describedby={hint === undefined ? undefined : hintId}
          onChange={(e) => onChange(e.currentTarget.checked)}
        />
        <span className="settings-label">{label}</span>
      </label>
      <Hint id={hintId}>{hint}</Hint>
    </div>
  );
}

export function ChoiceField<T extends string>({
  label,
  hint,
  value,
  options,
  onChange,
}: {
  label: string;
  hint?: ReactNode;
  value: T;
  options: ReadonlyArray<{ value: T; label: string }>;
  onChange: (value: T) => void;
}) {
  const id = useId();
  const hintId = useId();
  return (
    <div className="settings-field">
      <label className="settings-label" htmlFor={id}>
        {label}
      </label>
      <select
        id={id}
        value={value}
        aria-describedby={hint === undefined ? undefined : hintId}
        onChange={(e) => {
          const chosen = options.find((o) => o.value === e.currentTarget.value);
          if (chosen) onChange(chosen.value);
        }}
      >
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
      <Hint id={hintId}>{hint}</Hint>
    </div>
  );
}

/**
 * A whole-number field. What is typed shows as typed, but only a value inside the
 * range reaches `onChange`; leaving the field shows the saved value again, so a
 * half-typed or refused number never looks saved.
 */
export function NumberField({
  label,
  hint,
  value,
  min,
  max,
  step,
  onChange,
}: {
  label: string;
  hint?: ReactNode;
  value: number;
  min: number;
  max: number;
  step: number;
  onChange: (value: number) => void;
}) {
  const id = useId();
  const hintId = useId();
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <div className="settings-field">
      <label className="settings-label" htmlFor={id}>
        {label}
      </label>
      <input
        id={id}
        type="number"
        className="num"
        min={min}
        max={max}
        step={step}
        value={draft ?? String(value)}
        aria-describedby={hint === undefined ? undefined : hintId}
        onChange={(e) => {
          const text = e.currentTarget.value;
          setDraft(text);
          const accepted = acceptedNumber(text, { min, max });
          if (accepted !== null && accepted !== value) onChange(accepted);
        }}
        onBlur={() => setDraft(null)}
      />
      <Hint id={hintId}>{hint}</Hint>
    </div>
  );
}

export function TextField({
  label,
  hint,
  value,
  placeholder,
  onChange,
}: {
  label: string;
  hint?: ReactNode;
  value: string;
  placeholder?: string;
  onChange: (value: string) => void;
}) {
  const id = useId();
  const hintId = useId();
  return (
    <div className="settings-field">
      <label className="settings-label" htmlFor={id}>
        {label}
      </label>
      <input
        id={id}
        type="text"
        value={value}
        placeholder={placeholder}
        autoComplete="off"
        spellCheck={false}
        aria-describedby={hint === undefined ? undefined : hintId}
        onChange={(e) => onChange(e.currentTarget.value)}
      />
      <Hint id={hintId}>{hint}</Hint>
    </div>
  );
}

/** A masked field for a secret, shown in the clear only while the user asks. */
export function SecretField({
  label,
  hint,
  value,
  placeholder,
  onChange,
}: {
  label: string;
  hint?: ReactNode;
  value: string;
  placeholder?: string;
  onChange: (value: string) => void;
}) {
  const id = useId();
  const hintId = useId();
  const [shown, setShown] = useState(false);
  return (
    <div className="settings-field">
      <label className="settings-label" htmlFor={id}>
        {label}
      </label>
      <div className="settings-secret">
        <input
          id={id}
          type={shown ? "text" : "password"}
          value={value}
          placeholder={placeholder}
          autoComplete="off"
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
          data-1p-ignore
          aria-describedby={hint === undefined ? undefined : hintId}
          onChange={(e) => onChange(e.currentTarget.value)}
        />
        <button
          type="button"
          className="button-ghost"
          aria-controls={id}
          aria-pressed={shown}
          onClick={() => setShown((s) => !s)}
        >
          {shown ? "Hide" : "Show"}
        </button>
      </div>
      <Hint id={hintId}>{hint}</Hint>
    </div>
  );
}
