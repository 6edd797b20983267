/**
 * Circuit keys. Live timing, the season service and people name the same circuit in
 * many ways ("Spa-Francorchamps", "Belgian", "São Paulo", "Interlagos"); every name
 * is folded to plain lower-case letters and digits and then through the aliases to
 * one key per circuit.
 */

/** Folded name → circuit key. Both sides are already folded. */
export const CIRCUIT_ALIASES: Readonly<Record<string, string>> = {
  spa: "spafrancorchamps",
  bahrain: "sakhir",
  bahraingrandprixcircuit: "sakhir",
  austria: "spielberg",
  redbullring: "spielberg",
  british: "silverstone",
  belgian: "spafrancorchamps",
  hungarian: "hungaroring",
  dutch: "zandvoort",
  italian: "monza",
  abudhabi: "yasmarinacircuit",
  yasmarina: "yasmarinacircuit",
  cota: "austin",
  circuitoftheamericas: "austin",
  unitedstates: "austin",
  azerbaijan: "baku",
  qatar: "lusail",
  lasvegasstripcircuit: "lasvegas",
  australian: "melbourne",
  saudi: "jeddah",
  saudiarabian: "jeddah",
  monacograndprixcircuit: "montecarlo",
  monaco: "montecarlo",
  emiliaromagna: "imola",
  brazil: "interlagos",
  brazilian: "interlagos",
  saopaulo: "interlagos",
  japanese: "suzuka",
  chinese: "shanghai",
  singaporegrandprixcircuit: "singapore",
  marinabay: "singapore",
  spanish: "catalunya",
  catalunyabarcelona: "catalunya",
  mexican: "mexicocity",
  miamigrandprix: "miami",
  miamiinternationalautodrome: "miami",
  canadian: "montreal",
  // The two circuits named after people, under the full names the season service
  // and the circuits themselves use.
  autodromohermanosrodriguez: "mexicocity",
  circuitgillesvilleneuve: "montreal",
};

const COMBINING_MARKS = /[\u0300-\u036f]/g;
const NOT_LETTER_OR_DIGIT = /[^a-z0-9]/g;

/** A name folded to a to z and 0 to 9 only; accents are dropped, not the letters. */
export function foldCircuitName(name: string): string {
  return name
    .toLowerCase()
    .normalize("NFD")
    .replace(COMBINING_MARKS, "")
    .replace(NOT_LETTER_OR_DIGIT, "");
}

/** The circuit key of a name, or undefined when nothing of the name is left. */
export function normaliseCircuit(name: string | null | undefined): string | undefined {
  if (typeof name !== "string") return undefined;
  const folded = foldCircuitName(name);
  if (folded === "") return undefined;
  return Object.hasOwn(CIRCUIT_ALIASES, folded) ? CIRCUIT_ALIASES[folded] : folded;
}
