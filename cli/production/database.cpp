/*
 * Picks the database backend from the location's form and hides passwords in connection texts
 * meant for messages. maskedConnection treats the user part of a URL itself and leaves password
 * parameters, in a URL or in key=value text, to maskParameter.
 */
#include "production/database.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace kvisp::production {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Masks the value after each "password=" (any case) up to `end`'s first character.
void maskParameter(std::string& text, std::string_view ends) {
  // The lower-case copy is for searching only; both strings get the same replacements, so a
  // position in one holds in the other.
  std::string lower = text;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t at = 0;
  while ((at = lower.find("password", at)) != std::string::npos) {
    std::size_t value = at + 8;
    while (value < text.size() && text[value] == ' ') ++value;
    // The word without "=" after it is no parameter; the search goes on behind it.
    if (value >= text.size() || text[value] != '=') {
      at = value;
      continue;
    }
    ++value;
    while (value < text.size() && text[value] == ' ') ++value;
    std::size_t end = value;
    if (end < text.size() && text[end] == '\'') {  // a quoted libpq value
      ++end;
      while (end < text.size() && text[end] != '\'') end += text[end] == '\\' ? 2 : 1;
      end = std::min(end + 1, text.size());
    } else {
      while (end < text.size() && ends.find(text[end]) == std::string_view::npos) ++end;
    }
    // "password='a b' user=x" becomes "password=*** user=x".
    text.replace(value, end - value, "***");
    lower.replace(value, end - value, "***");
    at = value + 3;
  }
}

}  // namespace

bool isPostgresUrl(const std::string& location) {
  return startsWith(location, "postgresql://") || startsWith(location, "postgres://");
}

std::string maskedConnection(const std::string& connection) {
  std::string text = connection;
  if (startsWith(text, "postgresql://") || startsWith(text, "postgres://")) {
    const std::size_t authority = text.find("://") + 3;
    const std::size_t end = text.find_first_of("/?#", authority);
    const std::size_t at = text.rfind('@', end == std::string::npos ? text.size() : end);
    if (at != std::string::npos && at >= authority) {
      const std::size_t colon = text.find(':', authority);
      if (colon != std::string::npos && colon < at) text.replace(colon + 1, at - colon - 1, "***");
    }
    maskParameter(text, "&#");
    return text;
  }
  maskParameter(text, " \t");
  return text;
}

std::unique_ptr<Database> openDatabase(const std::string& location) {
  if (isPostgresUrl(location)) return openPostgres(location);
  return openSqlite(location);
}

}  // namespace kvisp::production
