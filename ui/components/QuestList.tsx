import { QuestCards, type QuestListProps } from "./QuestCards";

/** The home view's quests as reorderable cards. */
export function QuestList(props: QuestListProps) {
  return <QuestCards {...props} />;
}
