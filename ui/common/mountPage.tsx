import { StrictMode, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import "./app.css";
import { startPulse } from "./pulse";

export function mountPage(page: ReactNode): void {
  const container = document.getElementById("root");
  if (!container) throw new Error("page has no #root element");
  startPulse();
  createRoot(container).render(<StrictMode>{page}</StrictMode>);
}
