#pragma once

// Case folding for catalogue search. The service folds both the stored titles and the query
// itself, so matching is the same on SQLite (whose LOWER() knows only ASCII) and PostgreSQL.

#include <string>
#include <string_view>
#include <vector>

namespace kavrel::server {

// Joins the folded titles of one catalogue title in its search column. Queries never hold it.
inline constexpr char kSearchSeparator = '\x1f';

// The text in lower case: ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic and full-width
// Latin capitals are folded (also "ẞ" to "ß" and final "ς" to "σ"); other characters stay as
// they are. Control characters and bytes that are not valid UTF-8 are dropped.
std::string foldCase(std::string_view text);

// The search column of a title: its original title and every translated title, folded.
std::string searchColumn(std::string_view originalTitle, const std::vector<std::string>& titles);

// A LIKE pattern (with '\' as escape character) that matches text containing `folded`.
std::string containsPattern(std::string_view folded);
// A LIKE pattern that matches text starting with `folded`.
std::string prefixPattern(std::string_view folded);

} // namespace kavrel::server
