import { memo } from "react";
import type { RaceControlCategory } from "../../../lib/mv/snapshot";
import { RC_BADGE_TONE, RC_CATEGORY_BADGE, categoryName } from "./raceControl";
import "./raceControl.css";

export const CategoryBadge = memo(function CategoryBadge({
  category,
}: {
  category: RaceControlCategory;
}) {
  return (
    <span className={`rc-badge rc-badge-${RC_BADGE_TONE[category]}`} title={categoryName(category)}>
      {RC_CATEGORY_BADGE[category]}
    </span>
  );
});
