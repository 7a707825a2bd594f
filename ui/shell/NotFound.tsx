import { useFirstViewTakeover } from "./firstView";

/** The view area for a location that matches no route. */
export function NotFound() {
  useFirstViewTakeover();
  return <p>Not Found</p>;
}
