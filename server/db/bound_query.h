#pragma once

// SQL whose shape depends on the request (optional filters, lists of ids), with every value
// bound as a parameter. For the .cpp files of stores only: it brings in SOCI.
//
//     BoundQuery query;
//     query << "SELECT id FROM library_entries WHERE user_id = " << query.bind(userId);
//     if (status)
//         query << " AND status = " << query.bind(*status);
//     soci::statement statement(*sql);
//     query.exchangeInto(statement);
//     statement.exchange(soci::into(id));
//     query.execute(statement);

#include "server/common/ids.h"
#include "server/db/soci.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kavrel::server {

class BoundQuery {
public:
    BoundQuery& operator<<(std::string_view text) {
        m_sql += text;
        return *this;
    }

    // Keeps the value and answers its placeholder (":p3") to place into the text.
    std::string bind(std::string value) {
        m_values.emplace_back(std::move(value));
        return placeholder();
    }
    std::string bind(std::int64_t value) {
        m_values.emplace_back(value);
        return placeholder();
    }
    template <typename Tag>
    std::string bind(Id<Tag> id) {
        return bind(id.value());
    }

    // Binds every value and answers their placeholders, comma separated, for an IN list.
    template <typename Value>
    std::string bindEach(std::span<const Value> values) {
        std::string list;
        for (const auto& value : values) {
            if (!list.empty())
                list += ", ";
            list += bind(value);
        }
        return list;
    }

    const std::string& sql() const { return m_sql; }

    // Hands the bound values to the statement, in the order of their placeholders.
    void exchangeInto(soci::statement& statement) {
        for (auto& value : m_values) {
            if (auto* text = std::get_if<std::string>(&value))
                statement.exchange(soci::use(*text));
            else
                statement.exchange(soci::use(std::get<std::int64_t>(value)));
        }
    }

    // Prepares and executes the statement after its values and targets are exchanged; rows are
    // then read with statement.fetch() (or, with fetchFirst, the first row is read at once).
    void execute(soci::statement& statement, bool fetchFirst = false) {
        statement.alloc();
        statement.prepare(m_sql);
        statement.define_and_bind();
        statement.execute(fetchFirst);
    }

private:
    std::string placeholder() const { return ":p" + std::to_string(m_values.size()); }

    std::string m_sql;
    // A deque keeps the addresses of the values that SOCI holds.
    std::deque<std::variant<std::string, std::int64_t>> m_values;
};

// The most ids one IN list binds: well within what SQLite and PostgreSQL take in one statement.
inline constexpr std::size_t kMaxIdsPerQuery = 500;

// Calls `load` with consecutive slices of `ids`, none longer than kMaxIdsPerQuery.
template <typename IdType, typename Load>
void forEachIdSlice(const std::vector<IdType>& ids, Load&& load) {
    for (std::size_t start = 0; start < ids.size(); start += kMaxIdsPerQuery) {
        const auto count = std::min(kMaxIdsPerQuery, ids.size() - start);
        load(std::span<const IdType>(ids.data() + start, count));
    }
}

} // namespace kavrel::server
