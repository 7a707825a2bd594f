#include "repo/update_quest.h"

#include <gtest/gtest.h>

#include <sstream>

namespace brimla {
namespace {

std::string collapse_spaces(const std::string& text) {
  std::istringstream words(text);
  std::string word, out;
  while (words >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

TEST(UpdateQuestStatement, OnePerCombination) {
  const std::string returning = " RETURNING id, title, completed, created_at, completed_at, order_index, parent_id;";
  struct Case {
    UpdateQuestData data;
    std::string statement;
  };
  const Case cases[] = {
      {{}, "UPDATE quests SET title = title, completed = completed WHERE id = ?"},
      {{"t", std::nullopt}, "UPDATE quests SET title = ?, completed = completed WHERE id = ?"},
      {{std::nullopt, true}, "UPDATE quests SET title = title, completed = ?, completed_at = ? WHERE id = ?"},
      {{std::nullopt, false}, "UPDATE quests SET title = title, completed = ?, completed_at = NULL WHERE id = ?"},
      {{"t", true}, "UPDATE quests SET title = ?, completed = ?, completed_at = ? WHERE id = ?"},
      {{"t", false}, "UPDATE quests SET title = ?, completed = ?, completed_at = NULL WHERE id = ?"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(collapse_spaces(repo::update_quest_statement(c.data)), collapse_spaces(c.statement + returning));
}

}  // namespace
}  // namespace brimla
