/**
 * The radio service's last known status, shared by the views of one page (the
 * session page and the settings page each load their own copy). It starts as
 * "not running, no model, nothing installed" and follows what the native side says.
 */
import { create } from "zustand";
import type { RadioStatus } from "./radio";

export const INITIAL_RADIO_STATUS: RadioStatus = Object.freeze({
  running: false,
  active_model: null,
  installed_models: [],
});

const useStore = create<{ status: RadioStatus }>()(() => ({ status: INITIAL_RADIO_STATUS }));

export function setRadioStatus(status: RadioStatus): void {
  useStore.setState({ status });
}

export function getRadioStatusSnapshot(): RadioStatus {
  return useStore.getState().status;
}

export function useRadioStatus(): RadioStatus {
  return useStore((s) => s.status);
}

/** For tests: back to the page-load value. */
export function resetRadioStatus(): void {
  useStore.setState({ status: INITIAL_RADIO_STATUS });
}
