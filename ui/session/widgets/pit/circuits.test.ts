import { describe, expect, it } from "vitest";
import { CIRCUIT_ALIASES, foldCircuitName, normaliseCircuit } from "./circuits";

describe("normaliseCircuit", () => {
  it.each([
    // Live timing's short names.
    ["Spa-Francorchamps", "spafrancorchamps"],
    ["Monte Carlo", "montecarlo"],
    ["Yas Marina Circuit", "yasmarinacircuit"],
    ["Mexico City", "mexicocity"],
    ["Las Vegas", "lasvegas"],
    ["Montreal", "montreal"],
    // Accents go, the letters stay.
    ["São Paulo", "interlagos"],
    ["Montréal", "montreal"],
    ["Nürburgring", "nurburgring"],
    // Aliases: race names, countries and full circuit names.
    ["Belgian", "spafrancorchamps"],
    ["Bahrain International Circuit", "bahraininternationalcircuit"],
    ["Bahrain", "sakhir"],
    ["Saudi Arabian", "jeddah"],
    ["COTA", "austin"],
    ["Circuit of the Americas", "austin"],
    ["Abu Dhabi", "yasmarinacircuit"],
    ["Marina Bay", "singapore"],
    ["Emilia-Romagna", "imola"],
    ["Mexican", "mexicocity"],
    ["Canadian", "montreal"],
    ["Autódromo Hermanos Rodríguez", "mexicocity"],
    ["Circuit Gilles Villeneuve", "montreal"],
    ["Miami International Autodrome", "miami"],
    // Members of every object are no aliases.
    ["constructor", "constructor"],
    ["__proto__", "proto"],
    ["unknown", "unknown"],
  ])("%j → %j", (name, key) => {
    expect(normaliseCircuit(name)).toBe(key);
  });

  it.each([[""], ["   "], ["—"], ["-- !!"], ["\u0301"], [null], [undefined]])(
    "gives nothing for %j",
    (name) => {
      expect(normaliseCircuit(name)).toBeUndefined();
    },
  );

  it("folds before it looks up aliases", () => {
    expect(foldCircuitName("São Paulo")).toBe("saopaulo");
    expect(foldCircuitName("Spa-Francorchamps")).toBe("spafrancorchamps");
  });

  it("keeps the alias table folded and one step deep", () => {
    for (const [alias, key] of Object.entries(CIRCUIT_ALIASES)) {
      expect(foldCircuitName(alias)).toBe(alias);
      expect(foldCircuitName(key)).toBe(key);
      expect(Object.hasOwn(CIRCUIT_ALIASES, key)).toBe(false);
    }
  });
});
