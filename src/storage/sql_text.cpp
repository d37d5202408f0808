/*
 * Quotes identifiers and checks declared column types for use in SQL text. The checker is a small
 * hand-written parser: each Take function removes what it recognises from the front of the view it
 * is given and returns whether it matched. After a failure part of the text may already be gone,
 * so callers give up instead of trying another rule.
 */
#include "storage/sql_text.h"

#include <cctype>

namespace harbor::storage::SQLiteHelper {
namespace {

// The cast is required: isalnum is undefined for negative char values, which bytes above 0x7F can
// be.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Consumes a word or an unsigned number: [A-Za-z0-9_]+.
bool TakeWord(std::string_view& text) {
  std::size_t length = 0;
  while (length < text.size() && IsWordChar(text[length])) ++length;
  text.remove_prefix(length);
  return length > 0;
}

bool TakeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

void SkipSpaces(std::string_view& text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
}

bool TakeSignedNumber(std::string_view& text) {
  // At most one sign is taken: in "+-5" the minus stays, no digit follows and the number is
  // refused.
  if (!TakeChar(text, '+')) TakeChar(text, '-');
  std::size_t length = 0;
  while (length < text.size() && std::isdigit(static_cast<unsigned char>(text[length])) != 0) ++length;
  text.remove_prefix(length);
  return length > 0;
}

// "(" number [ "," number ] ")" with optional spaces around the numbers.
bool TakeSizeSuffix(std::string_view& text) {
  if (!TakeChar(text, '(')) return false;
  SkipSpaces(text);
  if (!TakeSignedNumber(text)) return false;
  SkipSpaces(text);
  if (TakeChar(text, ',')) {
    SkipSpaces(text);
    if (!TakeSignedNumber(text)) return false;
    SkipSpaces(text);
  }
  return TakeChar(text, ')');
}

}  // namespace

void AppendQuotedIdentifier(std::string& sql, std::string_view name) {
  sql += '"';
  for (char c : name) {
    if (c == '"') sql += '"';
    sql += c;
  }
  sql += '"';
}

std::string QuotedIdentifier(std::string_view name) {
  std::string sql;
  AppendQuotedIdentifier(sql, name);
  return sql;
}

// "DECIMAL(10, 5)" loses the word, then the suffix, and passes because nothing is left. "TEXT "
// fails, since a space must be followed by a word or a parenthesis.
bool IsPlainColumnType(std::string_view type) {
  if (type.empty()) return true;
  if (!TakeWord(type)) return false;
  while (!type.empty()) {
    if (type.front() == '(' || (type.front() == ' ' && type.size() > 1 && type[1] == '(')) {
      SkipSpaces(type);
      // The size must come last, so "VARCHAR(20) NOT NULL" is refused.
      return TakeSizeSuffix(type) && type.empty();
    }
    if (!TakeChar(type, ' ') || !TakeWord(type)) return false;
  }
  return true;
}

}  // namespace harbor::storage::SQLiteHelper
