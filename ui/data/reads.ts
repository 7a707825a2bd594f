// Reads: a command error becomes a thrown Error whose message is the error
// text; a failure of the bridge itself passes through unchanged.
import { commands, type Quest } from "../../client/bindings";
import type { QuestFilter } from "./filter";

type Tagged<T> = { status: "ok"; data: T } | { status: "error"; error: unknown };

/** The data of an "ok" result; throws an Error carrying the text of an "error" one. */
export function unwrap<T>(result: Tagged<T>): T {
  if (result.status === "ok") return result.data;
  throw new Error(String(result.error));
}

export async function fetchQuests(date: string, filter: QuestFilter): Promise<Quest[]> {
  return unwrap(await commands.getQuests({ date, filter }));
}

export async function fetchQuest(id: string): Promise<Quest> {
  return unwrap(await commands.getQuest(id));
}

export async function fetchSubQuests(questId: string): Promise<Quest[]> {
  return unwrap(await commands.getSubQuests(questId));
}
