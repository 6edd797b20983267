export * from "./jolpica";
export * from "./weekend";
export * from "./grid2026";
