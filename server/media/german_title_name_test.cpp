#include "server/media/media_store.h"

#include <gtest/gtest.h>

namespace kavrel::server {
namespace {

TEST(GermanTitleName, TakesTheGermanTitleThenTheFirstTranslationThenTheOriginal) {
    struct Case {
        std::vector<TitleTranslation> translations;
        const char* shown;
    };
    const Case cases[] = {
        {{{"en", "Frieren: Beyond Journey's End", {}}, {"de", "Frieren – Nach dem Ende der Reise", {}}},
            "Frieren – Nach dem Ende der Reise"},
        // No German title: the first translation, not the original title.
        {{{"en", "Frieren: Beyond Journey's End", {}}, {"fr", "Frieren", {}}}, "Frieren: Beyond Journey's End"},
        // Only the first translation stands in for a German title.
        {{{"de", "", {}}, {"en", "Frieren: Beyond Journey's End", {}}}, "Sousou no Frieren"},
        {{}, "Sousou no Frieren"},
    };
    for (const auto& [translations, shown] : cases) {
        TitleSummary title;
        title.originalTitle = "Sousou no Frieren";
        title.translations = translations;
        EXPECT_EQ(germanTitleName(title), shown) << translations.size() << " translations";
    }
}

} // namespace
} // namespace kavrel::server
