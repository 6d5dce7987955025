/*
 * Drives the patch notes page inside the running application with a scripted service: each test
 * signs in, opens the page through its sidebar event and looks elements up by id. Whether a notes
 * element exists shows whether its card is open.
 */
#include "ui/app/patch_notes.h"

#include <gtest/gtest.h>

#include "ui/app/app_test_harness.h"

namespace kavrel {
namespace {

TEST(PatchNotes, NewestOpenAtFirstAndAtMostOneOpen) {
    // These values pin the list, so adding a release means changing both the count and the first
    // version here.
    ASSERT_EQ(patchNotes().size(), 7u);
    EXPECT_EQ(patchNotes()[0].version, "0.2.3");
    for (const auto& entry : patchNotes())
        EXPECT_NE(entry.version, "0.2.1");

    AppHarness h;
    h.start();
    h.signIn("USER", "de");
    h.event("nav-patchnotes", "navigate", {}, "patchnotes");
    EXPECT_TRUE(h.has("patch-notes-0.2.3"));
    EXPECT_FALSE(h.has("patch-notes-0.2.2"));
    EXPECT_EQ(h.text("patch-notes-0.2.3"), "•Verified the auto-update mechanism end-to-end after the permission fix in 0.2.2.");
    EXPECT_NE(h.text("patch-0.2.3").find("Kleinere Verbesserungen"), std::string::npos);

    h.event("patch-0.1.0", "toggle", {}, "0.1.0");
    EXPECT_FALSE(h.has("patch-notes-0.2.3"));
    EXPECT_TRUE(h.has("patch-notes-0.1.0"));
    // One child for each of the six notes of 0.1.0.
    EXPECT_EQ(h.runtime.findElement("patch-notes-0.1.0")->children().size(), 6u);
    h.event("patch-0.1.0", "toggle", {}, "0.1.0");
    for (const auto& entry : patchNotes())
        EXPECT_FALSE(h.has("patch-notes-" + std::string(entry.version)));
}

TEST(PatchNotes, LanguageChangesTitlesButNotNotesOrDates) {
    AppHarness h;
    h.start();
    h.signIn("USER", "en");
    h.event("nav-patchnotes", "navigate", {}, "patchnotes");
    std::string notes = h.text("patch-notes-0.2.3");
    EXPECT_NE(h.text("patch-0.2.3").find("Minor improvements"), std::string::npos);
    // The reloaded user differs only in language, so the open page has to change its titles in
    // place; settle() lets the answer be handled before the texts are read.
    h.root->refreshCurrentUser();
    h.transport.respondTo("GET", "/users/me", 200, AppHarness::userJson("USER", "de"));
    h.settle();
    EXPECT_NE(h.text("patch-0.2.3").find("Kleinere Verbesserungen"), std::string::npos);
    EXPECT_NE(h.text("patch-0.2.3").find("2026-07-29"), std::string::npos);
    EXPECT_EQ(h.text("patch-notes-0.2.3"), notes);
}

}
}
