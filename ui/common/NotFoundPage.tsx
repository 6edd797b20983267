import { AppFrame } from "./AppFrame";

export const NOT_FOUND_TEXT = "404: This page could not be found.";

export function NotFoundPage() {
  return (
    <AppFrame page="not-found">
      <div className="not-found">
        <h1>{NOT_FOUND_TEXT}</h1>
        <p>
          <a href="/">← Back to the home page</a>
        </p>
      </div>
    </AppFrame>
  );
}
