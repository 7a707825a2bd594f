/** The view area for a location that matches no route. */
export function NotFound() {
  return <p>Not Found</p>;
}
