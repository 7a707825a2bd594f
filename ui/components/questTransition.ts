/** The view-transition name shared by a quest's card and its detail header, so one grows into the other. */
export function questTransitionName(questId: string): string {
  return `quest-${questId}`;
}
