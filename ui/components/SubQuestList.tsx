import { QuestCards, type QuestListProps } from "./QuestCards";

/** A quest's sub-quests as reorderable cards, inset 24 px left and right. */
export function SubQuestList(props: QuestListProps) {
  return <QuestCards {...props} className="px-6 pb-3" />;
}
