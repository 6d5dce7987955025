/*
 * Checks the contribution records and the requests built for them without any network: the tests
 * turn structs into JSON and back, or inspect the request an endpoint holds. They pin down which
 * input reads as absent, which is kept with a default, and how ids and typed texts end up in paths
 * and bodies.
 */
#include "ui/contrib/contrib_records.h"
#include "ui/contrib/contrib_service.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavrel {
namespace {

using nlohmann::json;

TEST(SubmissionData, AbsentMembersAreLeftOutAndEmptyListsKept) {
    SubmissionData data;
    data.language = "de";
    data.type = "ANIME";
    data.seasons = std::vector<SeasonDraft>{};
    data.genres = std::vector<std::string>{"sci_fi", "action"};
    const json body = toJson(data);
    EXPECT_EQ(body, json::parse(R"({"language":"de","type":"ANIME","seasons":[],"genres":["sci_fi","action"]})"));
    // Searching the whole text finds a null at any depth; none of the values used here contains
    // that word.
    EXPECT_EQ(body.dump().find("null"), std::string::npos);
    EXPECT_EQ(toJson(SubmissionData{}), json::object());
}

TEST(SubmissionData, ReadsBackWhatItWritesAndSkipsWrongTypes) {
    SubmissionData data;
    data.type = "SERIES";
    data.originalTitle = "Orig";
    // A present but empty title must come back as "", not as absent, for the comparison below to
    // hold. Likewise the two seasons numbered 1 must both survive, in order.
    data.title = "";
    data.releaseYear = 2023;
    data.seasons = std::vector<SeasonDraft>{{1, 12}, {1, 0}};
    data.coverUrl = "/uploads/covers/a.png";
    data.isAnonymous = true;
    data.targetMediaTitleId = "42";
    EXPECT_EQ(parseSubmissionData(toJson(data)), data);

    // A year given as text is not converted, whereas a numeric id is. The season without an
    // episode count stays with 0, and the "x" beside it is dropped.
    auto odd = parseSubmissionData(json::parse(R"({"releaseYear":"2020","title":null,"targetMediaTitleId":7,
        "genres":["drama",3],"seasons":[{"number":2},"x"]})"));
    EXPECT_FALSE(odd.releaseYear);
    EXPECT_FALSE(odd.title);
    EXPECT_EQ(odd.targetMediaTitleId, "7");
    EXPECT_EQ(odd.genres, std::vector<std::string>{"drama"});
    EXPECT_EQ(odd.seasons, (std::vector<SeasonDraft>{{2, 0}}));
}

TEST(Submission, KindsOtherThanEditAndAnnouncementAreNewTitles) {
    EXPECT_EQ(submissionKind("EDIT_TITLE"), SubmissionKind::EditTitle);
    EXPECT_EQ(submissionKind("ANNOUNCEMENT"), SubmissionKind::Announcement);
    for (const char* kind : {"NEW_TITLE", "", "edit_title", "SOMETHING"})
        EXPECT_EQ(submissionKind(kind), SubmissionKind::NewTitle) << kind;

    // The middle element has no id and is dropped, so list[1] is the record "s2".
    auto list = parseSubmissions(json::parse(R"([{"id":5,"kind":"EDIT_TITLE","targetMediaTitleId":"t1",
        "data":{"title":"X"},"user":{"username":"ann"}},{"kind":"NEW"},{"id":"s2","targetMediaTitleId":null}])"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "5");
    EXPECT_EQ(list[0].username, "ann");
    EXPECT_EQ(list[0].data.title, "X");
    EXPECT_FALSE(list[1].targetMediaTitleId);
}

TEST(ImportDetail, PassesOnOnlyCatalogueFields) {
    // Three members here belong to a draft but not to a detail, and the empty cover address must
    // read as none.
    auto detail = parseImportDetail(json::parse(R"({"type":"ANIME","title":"T","language":"de",
        "animeFormat":"MOVIE","targetMediaTitleId":"9","isAnonymous":true,"coverImageUrl":"",
        "seasons":[{"number":1,"episodeCount":12}]})"));
    EXPECT_EQ(detail.data.type, "ANIME");
    EXPECT_FALSE(detail.data.animeFormat);
    EXPECT_FALSE(detail.data.targetMediaTitleId);
    EXPECT_FALSE(detail.data.isAnonymous);
    EXPECT_FALSE(detail.coverImageUrl);
    EXPECT_EQ(detail.data.seasons, (std::vector<SeasonDraft>{{1, 12}}));
}

TEST(ContribEndpoints, PathsAndQueriesAreEncoded) {
    EXPECT_EQ(saveSubmission("a/b", {}).request.path, "/submissions/a%2Fb");
    EXPECT_EQ(saveSubmission("a/b", {}).request.method, "PATCH");
    EXPECT_EQ(handInSubmission("7").request.path, "/submissions/7/submit");
    // The blanks around the note are part of the expected body: nothing trims it.
    EXPECT_EQ(rejectSubmission("7", " so nicht ").request.body, R"({"note":" so nicht "})");
    EXPECT_EQ(approveSubmission("7").request.body, "{}");
    EXPECT_EQ(searchAniList(" ab ").request.path, "/admin/import/anilist/search?q=%20ab%20");
    // Unencoded, the & in the text would end the q parameter early.
    EXPECT_EQ(searchTmdb("a&b", "MOVIE").request.path, "/admin/import/tmdb/search?q=a%26b&type=MOVIE");
    EXPECT_EQ(tmdbDetail("tv", "12").request.path, "/admin/import/tmdb/tv/12");
}

}
}
