/*
 * Checks the query builders and the origin helpers by comparing whole strings. The query tests
 * walk tables whose rows pair inputs with the exact text expected. The origin tests call the
 * helpers directly and pass the environment value as an argument, so no variable has to be set.
 */
#include "query_string.h"
#include "service_origin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kavrel {
namespace {

// The non-ASCII row pins down that UTF-8 bytes are escaped, not characters: "Ä" gives two escapes,
// each Japanese character three.
TEST(QueryStringTest, FreeTextIsEncodedAsAUriComponent) {
    struct Case {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"", ""},
        {"Attack on Titan", "Attack%20on%20Titan"},
        {"a+b&c=d/e?f#g", "a%2Bb%26c%3Dd%2Fe%3Ff%23g"},
        {"-_.!~*'()", "-_.!~*'()"},
        {"Ärger 日本", "%C3%84rger%20%E6%97%A5%E6%9C%AC"},
        {"100%", "100%25"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encodeUriComponent(c.text), c.encoded) << c.text;
}

// These rows cover where form encoding parts from the URI component rules: a space turns into "+",
// and ! ~ ' ( ) are escaped.
TEST(QueryStringTest, FilterValuesAreFormEncoded) {
    struct Case {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"one piece", "one+piece"},
        {"a+b&c=d", "a%2Bb%26c%3Dd"},
        {"*-._", "*-._"},
        {"!~'()", "%21%7E%27%28%29"},
        {"Ä", "%C3%84"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formEncode(c.text), c.encoded) << c.text;
}

TEST(QueryStringTest, LibraryPathCarriesOnlySetFiltersAndNoQuestionMarkWithoutThem) {
    struct Case {
        const char* status;
        const char* type;
        const char* genre;
        const char* path;
    } cases[] = {
        {"", "", "", "/library"},
        {"WATCHING", "", "", "/library?status=WATCHING"},
        {"", "ANIME", "12", "/library?type=ANIME&genre=12"},
        {"WAITING_SEASON", "SERIES", "Sci Fi", "/library?status=WAITING_SEASON&type=SERIES&genre=Sci+Fi"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(libraryPath(c.status, c.type, c.genre), c.path);
}

// The last row hides "&type=" inside q. It comes out as %26type%3D, so a search text cannot add a
// parameter of its own.
TEST(QueryStringTest, MediaSearchPathAlwaysCarriesTheQuestionMark) {
    struct Case {
        const char* q;
        const char* type;
        const char* genre;
        const char* path;
    } cases[] = {
        {"", "", "", "/media/search?"},
        {"naruto shippuden", "", "", "/media/search?q=naruto+shippuden"},
        {"", "FILM", "3", "/media/search?type=FILM&genre=3"},
        {"x&type=ANIME", "ANIME", "", "/media/search?q=x%26type%3DANIME&type=ANIME"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mediaSearchPath(c.q, c.type, c.genre), c.path);
}

TEST(ServiceOriginTest, ImageUrlAppendsThePathToTheOrigin) {
    EXPECT_EQ(imageUrl("", "https://api.example.test"), std::nullopt);
    // The space survives: the path is joined as it stands, without escaping.
    EXPECT_EQ(imageUrl("/uploads/covers/a b.webp", "https://api.example.test"),
        "https://api.example.test/uploads/covers/a b.webp");
    EXPECT_EQ(imageUrl("/x", "http://127.0.0.1:8080"), "http://127.0.0.1:8080/x");
}

TEST(ServiceOriginTest, EnvironmentOverridesTheBuiltInOrigin) {
    EXPECT_EQ(resolveServiceOrigin(nullptr, "https://api.kavrel.app"), "https://api.kavrel.app");
    // An empty override counts as unset.
    EXPECT_EQ(resolveServiceOrigin("", "https://api.kavrel.app"), "https://api.kavrel.app");
    // The trailing slash is dropped, so appending a path that starts with "/" gives no double
    // slash.
    EXPECT_EQ(resolveServiceOrigin("http://127.0.0.1:9000/", "https://api.kavrel.app"), "http://127.0.0.1:9000");
    EXPECT_EQ(apiBase("https://api.kavrel.app"), "https://api.kavrel.app/api/v1");
}

} // namespace
} // namespace kavrel
