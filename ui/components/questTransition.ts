/** The view-transition name shared by a quest's card and its detail header, so one grows into the other. */
export function questTransitionName(questId: string): string {
  return `quest-${questId}`;
}

// A view transition captures every named element, on screen or not: with a name
// on each card of a long list, every switch of view would picture the whole list.
// A card carries its name only while some of it is on screen.
const names = new WeakMap<Element, string>();
let observer: IntersectionObserver | undefined;

function watch(card: HTMLElement) {
  observer ??= new IntersectionObserver((entries) => {
    for (const { target, isIntersecting } of entries) {
      const name = names.get(target);
      if (name === undefined) continue;
      const wanted = isIntersecting ? name : "";
      const style = (target as HTMLElement).style;
      if (style.viewTransitionName !== wanted) style.viewTransitionName = wanted;
    }
  });
  observer.observe(card);
}

/**
 * Gives `card` the quest's transition name while some of it is on screen.
 * `namedAtOnce`: name it before the first observation arrives (a frame later),
 * for a card probably on screen from the start, so that a view transition right
 * after it is drawn (coming back to the list) finds it. Returns the clean-up.
 */
export function nameWhileOnScreen(card: HTMLElement, questId: string, namedAtOnce: boolean): () => void {
  const name = questTransitionName(questId);
  names.set(card, name);
  if (namedAtOnce) card.style.viewTransitionName = name;
  watch(card);
  return () => {
    observer?.unobserve(card);
    names.delete(card);
    card.style.viewTransitionName = "";
  };
}
