/**
 * The focal driver of a template: the car whose onboard "onboard:focal" shows and
 * which the driver-centred widgets follow. An explicit choice is kept per template id;
 * without one the first favourite stands in.
 */
import {
  notifyFocalDriverChanged,
  readFavorites,
  readFocalDriverMap,
  writeFocalDriverMap,
} from "../lib/stores";

export interface FocalDriver {
  /** The car number, or null when there is neither a choice nor a favourite. */
  number: number | null;
  /** True when the user picked this car for this template. */
  explicit: boolean;
}

export function readFocalDriver(templateId: string): FocalDriver {
  const { byTemplate } = readFocalDriverMap();
  if (Object.hasOwn(byTemplate, templateId)) {
    return { number: byTemplate[templateId] ?? null, explicit: true };
  }
  return { number: readFavorites().driverNumbers[0] ?? null, explicit: false };
}

/**
 * Stores the choice for this template (others kept) and tells the page's views, which
 * read it back, so a choice that could not be saved is not shown as made.
 */
export function chooseFocalDriver(templateId: string, carNumber: number): boolean {
  const map = readFocalDriverMap();
  const written = writeFocalDriverMap({
    ...map,
    byTemplate: { ...map.byTemplate, [templateId]: carNumber },
  });
  notifyFocalDriverChanged();
  return written;
}
