/*
 * Checks that ids of different kinds do not mix and that ids come out as text. The first is
 * settled by static_assert, so breaking it stops the build instead of failing a test.
 */
#include "server/common/ids.h"

#include "server/library/library_store.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <type_traits>

namespace kavrel::server {
namespace {

// Ids of different records never stand in for each other, nor does a bare number for an id.
static_assert(!std::is_convertible_v<UserId, TitleId>);
static_assert(!std::is_constructible_v<TitleId, UserId>);
// Convertibility covers implicit conversion only; UserId{42} stays possible through the explicit
// constructor.
static_assert(!std::is_convertible_v<std::int64_t, UserId>);
static_assert(!std::is_convertible_v<UserId, std::int64_t>);
// This positive case gives the two refusals below their meaning: they would also hold if find took
// entirely different arguments.
static_assert(std::is_invocable_v<decltype(&LibraryStore::find), LibraryStore&, UserId, TitleId>);
static_assert(!std::is_invocable_v<decltype(&LibraryStore::find), LibraryStore&, TitleId, UserId>);
static_assert(!std::is_invocable_v<decltype(&LibraryStore::find), LibraryStore&, std::int64_t, std::int64_t>);

TEST(Ids, AnswerAsTextAndPrintAsTheirNumber) {
    EXPECT_EQ(nlohmann::json(TitleId{42}), nlohmann::json("42"));
    // This is 2^53 + 1, the first whole number a double cannot hold; a JSON reader using doubles
    // would turn the bare number into 9007199254740992.
    EXPECT_EQ(nlohmann::json({{"id", UserId{9007199254740993}}}).dump(), R"({"id":"9007199254740993"})");
    EXPECT_EQ(GroupId{7}.text(), "7");
    std::ostringstream out;
    out << CommentId{123};
    EXPECT_EQ(out.str(), "123");
}

} // namespace
} // namespace kavrel::server
