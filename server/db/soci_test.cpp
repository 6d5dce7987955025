#include "server/db/soci.h"

#include "server/db/database.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>

namespace kavrel::server {
namespace {

class SociTypesTest : public testing::StoreTest {};

TEST_P(SociTypesTest, OptionalsAreNullBothWaysAndIdsTheirNumber) {
    struct Row {
        std::int64_t position;
        std::optional<TitleId> titleId;
        std::optional<std::string> note;
    };
    const Row rows[] = {
        {1, TitleId{5}, "erste"},
        {2, std::nullopt, std::nullopt},
        {3, TitleId{7}, ""},  // an empty text is no NULL
        {4, std::nullopt, std::nullopt},
    };
    auto sql = database().session();
    *sql << "CREATE TABLE column_probe (position BIGINT NOT NULL, title_id BIGINT, note TEXT)";
    for (const auto& row : rows)
        *sql << "INSERT INTO column_probe (position, title_id, note) VALUES (:position, :title, :note)",
            soci::use(row.position), soci::use(row.titleId), soci::use(row.note);

    int nulls = 0;
    *sql << "SELECT COUNT(*) FROM column_probe WHERE title_id IS NULL AND note IS NULL", soci::into(nulls);
    EXPECT_EQ(nulls, 2);

    // The same targets row after row, as the stores read lists: a NULL after a value reads as none again.
    std::int64_t position = 0;
    std::optional<TitleId> titleId;
    std::optional<std::string> note;
    soci::statement statement = (sql->prepare << "SELECT position, title_id, note FROM column_probe ORDER BY position",
        soci::into(position), soci::into(titleId), soci::into(note));
    statement.execute();
    std::size_t index = 0;
    while (statement.fetch()) {
        ASSERT_LT(index, std::size(rows));
        EXPECT_EQ(position, rows[index].position);
        EXPECT_EQ(titleId, rows[index].titleId) << "row " << position;
        EXPECT_EQ(note, rows[index].note) << "row " << position;
        ++index;
    }
    EXPECT_EQ(index, std::size(rows));

    // A NULL where an id must be is a fault, not the id 0.
    TitleId required;
    EXPECT_THROW((*sql << "SELECT title_id FROM column_probe WHERE position = 2", soci::into(required)),
        soci::soci_error);
}

KAVREL_ON_EVERY_BACKEND(SociTypesTest);

} // namespace
} // namespace kavrel::server
