/*
 * Compares the SQL built for a quest update with the full expected text, for each mix of title
 * given or not and completed unset, true or false.
 */
#include "repo/update_quest.h"

#include <gtest/gtest.h>

#include <sstream>

namespace brimla {
namespace {

// Joins the words with single spaces, so line breaks and indentation in the SQL do not matter.
std::string collapse_spaces(const std::string& text) {
  std::istringstream words(text);
  std::string word, out;
  while (words >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

TEST(UpdateQuestStatement, OnePerCombination) {
  const std::string returning = " RETURNING id, title, completed, created_at, completed_at, order_index, parent_id;";
  struct Case {
    bool title;
    std::optional<bool> completed;
    const char* statement;
  };
  // Completing binds a time, while reopening writes NULL without a placeholder, so the count of ?
  // runs from one (the id alone) to four.
  const Case cases[] = {
      {false, std::nullopt, "UPDATE quests SET title = title, completed = completed WHERE id = ?"},
      {true, std::nullopt, "UPDATE quests SET title = ?, completed = completed WHERE id = ?"},
      {false, true, "UPDATE quests SET title = title, completed = ?, completed_at = ? WHERE id = ?"},
      {false, false, "UPDATE quests SET title = title, completed = ?, completed_at = NULL WHERE id = ?"},
      {true, true, "UPDATE quests SET title = ?, completed = ?, completed_at = ? WHERE id = ?"},
      {true, false, "UPDATE quests SET title = ?, completed = ?, completed_at = NULL WHERE id = ?"},
  };
  for (const Case& c : cases) {
    UpdateQuestData data;
    if (c.title) data.title = "t";
    data.completed = c.completed;
    EXPECT_EQ(collapse_spaces(repo::update_quest_statement(data)), collapse_spaces(c.statement + returning));
  }
}

}  // namespace
}  // namespace brimla
