#pragma once

// SOCI for the .cpp files that run SQL. Include this instead of <soci/soci.h>, and only in
// .cpp files.
//
// Debian's SOCI is configured with Boost, but its headers use Boost only for optional
// integrations (Boost.Fusion sequences, dates) that this service does not use. Switching them
// off lets the service build without the Boost headers; nothing in SOCI's compiled part changes.
#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/soci.h>

#include "server/common/ids.h"

#include <cstdint>
#include <optional>
#include <utility>

// What this service exchanges with SOCI beyond its basic types:
//
//     std::optional<std::string> note;
//     TitleId titleId;
//     sql << "SELECT media_title_id, note FROM group_posts WHERE id = :id", soci::use(postId),
//         soci::into(titleId), soci::into(note);
//
// A typed id binds and reads as its number. A nullable column binds from and reads into a std::optional: none is
// NULL, both ways, without an indicator next to the value.
namespace soci {

template <typename Tag>
struct type_conversion<kavrel::server::Id<Tag>> {
    using base_type = std::int64_t;

    static void from_base(base_type value, indicator state, kavrel::server::Id<Tag>& id) {
        if (state == i_null)
            throw soci_error("NULL where an id was expected; read it into a std::optional");
        id = kavrel::server::Id<Tag>{value};
    }

    static void to_base(const kavrel::server::Id<Tag>& id, base_type& value, indicator& state) {
        value = id.value();
        state = i_ok;
    }
};

template <typename T>
struct type_conversion<std::optional<T>> {
    using base_type = typename type_conversion<T>::base_type;

    static void from_base(const base_type& value, indicator state, std::optional<T>& out) {
        if (state == i_null) {
            out.reset();
            return;
        }
        T converted{};
        type_conversion<T>::from_base(value, state, converted);
        out = std::move(converted);
    }

    static void to_base(const std::optional<T>& in, base_type& value, indicator& state) {
        if (in)
            type_conversion<T>::to_base(*in, value, state);
        else
            state = i_null;
    }
};

} // namespace soci
