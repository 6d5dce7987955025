#pragma once

// The ids of the service's records, one type per kind of record, so that a call taking two ids
// (LibraryStore::find(UserId, TitleId)) cannot get them swapped without the compiler noticing.
//
// An id is made from its number only on purpose: TitleId{42}. SOCI binds and reads ids as they are
// (server/db/soci.h); in JSON an id is text ("42"), as every answer of the service gives ids.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace kavrel::server {

template <typename Tag>
class Id {
public:
    // 0, which no record has.
    constexpr Id() = default;
    constexpr explicit Id(std::int64_t value) : m_value(value) {}

    constexpr std::int64_t value() const { return m_value; }
    // The id as the answers and paths give it: "42".
    std::string text() const { return std::to_string(m_value); }

    friend constexpr bool operator==(Id, Id) = default;
    friend constexpr auto operator<=>(Id, Id) = default;

    template <typename Char, typename Traits>
    friend std::basic_ostream<Char, Traits>& operator<<(std::basic_ostream<Char, Traits>& out, Id id) {
        return out << id.m_value;
    }

    // Found by nlohmann::json: json(id) is the id's text.
    template <typename Json>
    friend void to_json(Json& json, Id id) {
        json = id.text();
    }

private:
    std::int64_t m_value = 0;
};

struct UserIdTag;
struct TitleIdTag;
struct GenreIdTag;
struct LibraryEntryIdTag;
struct CommentIdTag;
struct GroupIdTag;
struct GroupPostIdTag;
struct NotificationIdTag;
struct SubmissionIdTag;
struct TokenFamilyIdTag;

using UserId = Id<UserIdTag>;
using TitleId = Id<TitleIdTag>;
using GenreId = Id<GenreIdTag>;
using LibraryEntryId = Id<LibraryEntryIdTag>;
using CommentId = Id<CommentIdTag>;
using GroupId = Id<GroupIdTag>;
using GroupPostId = Id<GroupPostIdTag>;
using NotificationId = Id<NotificationIdTag>;
using SubmissionId = Id<SubmissionIdTag>;
// A sign-in's chain of refresh tokens.
using TokenFamilyId = Id<TokenFamilyIdTag>;

} // namespace kavrel::server

template <typename Tag>
struct std::hash<kavrel::server::Id<Tag>> {
    std::size_t operator()(kavrel::server::Id<Tag> id) const noexcept { return std::hash<std::int64_t>{}(id.value()); }
};
