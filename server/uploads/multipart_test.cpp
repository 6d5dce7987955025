/*
 * Feeds parseMultipart hand-written bodies with the boundary XyZ. One test checks an accepted form
 * field by field, including that its data still lies in the body; the other runs a table of broken
 * forms and compares the exact error. Many bodies are assembled from filePart, which leaves the
 * delimiter after its part to the caller.
 */
#include "server/uploads/multipart.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kavrel::server {
namespace {

constexpr const char* kFormType = "multipart/form-data; boundary=XyZ";

// The CRLF at the end belongs to the next delimiter, so the caller must go on with `--XyZ`, either
// as another part or as the closing `--XyZ--`. Ending here is the "no closing delimiter" case.
std::string filePart(const std::string& content) {
    return "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n"
           "Content-Type: image/png\r\n\r\n"
        + content + "\r\n";
}

TEST(MultipartTest, ReadsPartsWithoutCopyingTheirData) {
    // The content holds three near misses: one dash too few, a boundary cut short, and the full
    // `--XyZ` after a bare line feed. None may end the part. The second part has padding after its
    // delimiter, a lower-case header name, an unquoted name and no data.
    const std::string body = filePart("\x89PNG\r\n-XyZ\r\n--Xy\n--XyZ")
        + "--XyZ \t\r\ncontent-disposition: form-data; name=title; filename=\"..\\\"/x\"\r\n\r\n\r\n--XyZ--\r\nepilogue";
    // Also covers mixed case in the type, a blank before `;`, a parameter that is ignored and a
    // quoted boundary.
    const auto parsed = parseMultipart("Multipart/Form-Data ; charset=utf-8; boundary=\"XyZ\"", body);
    ASSERT_TRUE(std::holds_alternative<std::vector<MultipartPart>>(parsed));
    const auto& parts = std::get<std::vector<MultipartPart>>(parsed);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "file");
    EXPECT_EQ(parts[0].fileName, "a.png");
    EXPECT_EQ(parts[0].contentType, "image/png");
    EXPECT_EQ(parts[0].data, "\x89PNG\r\n-XyZ\r\n--Xy\n--XyZ");
    // Equal addresses show that the data is a view into `body`; equal content alone would also
    // hold for a copy.
    EXPECT_EQ(parts[0].data.data(), body.data() + body.find("\x89PNG"));
    EXPECT_EQ(parts[1].name, "title");
    // In the body the file name is `"..\"/x"`; the reader drops the backslash and keeps the quote.
    // The dots and the slash come through as sent.
    EXPECT_EQ(parts[1].fileName, "..\"/x");
    EXPECT_EQ(parts[1].contentType, "");
    EXPECT_EQ(parts[1].data, "");
}

TEST(MultipartTest, RefusesMalformedForms) {
    struct Case {
        // Shown when a case fails, to tell which row it was.
        const char* name;
        std::string contentType;
        std::string body;
        MultipartError error;
    };
    // The padding alone is as long as the whole block may be, so the blank line falls outside the
    // searched window.
    const std::string longHeader = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"\r\nX-Pad: "
        + std::string(kMaxPartHeaderBytes, 'a') + "\r\n\r\nx\r\n--XyZ--";
    // The disposition and eight more lines make nine, one over the limit, in far fewer than
    // kMaxPartHeaderBytes bytes, so it is the line count that refuses them.
    std::string manyLines = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"\r\n";
    for (std::size_t line = 0; line < kMaxPartHeaderLines; ++line)
        manyLines += "X-Line: 1\r\n";
    manyLines += "\r\nx\r\n--XyZ--";
    std::string manyParts;
    // `<=` makes one part more than allowed.
    for (std::size_t part = 0; part <= kMaxMultipartParts; ++part)
        manyParts += filePart("x");
    manyParts += "--XyZ--";
    // The Content-Type is judged first, so rows that fail on it can leave the body empty. Its
    // errors depend on where reading stops: an escaped line feed breaks the header value itself
    // and gives NotMultipart, while `"X;Z"` reads well and fails on the boundary's own characters
    // with BadBoundary.
    const Case cases[] = {
        {"json type", "application/json", filePart("x") + "--XyZ--", MultipartError::NotMultipart},
        {"mixed type", "multipart/mixed; boundary=XyZ", filePart("x") + "--XyZ--", MultipartError::NotMultipart},
        {"no type", "", filePart("x") + "--XyZ--", MultipartError::NotMultipart},
        {"no boundary", "multipart/form-data", filePart("x") + "--XyZ--", MultipartError::BadBoundary},
        {"empty boundary", "multipart/form-data; boundary=\"\"", "----\r\n", MultipartError::BadBoundary},
        {"long boundary", "multipart/form-data; boundary=" + std::string(71, 'b'), "", MultipartError::BadBoundary},
        {"boundary ends in a blank", "multipart/form-data; boundary=\"XyZ \"", "", MultipartError::BadBoundary},
        {"boundary with a line break", "multipart/form-data; boundary=\"X\\\ny\"", "", MultipartError::NotMultipart},
        {"boundary with a bad character", "multipart/form-data; boundary=\"X;Z\"", "", MultipartError::BadBoundary},
        {"two boundaries", "multipart/form-data; boundary=XyZ; boundary=abc", "", MultipartError::NotMultipart},
        {"unterminated quote", "multipart/form-data; boundary=\"XyZ", "", MultipartError::NotMultipart},
        {"empty body", kFormType, "", MultipartError::Malformed},
        {"preamble", kFormType, "hello\r\n" + filePart("x") + "--XyZ--", MultipartError::Malformed},
        {"other boundary", kFormType, "--Abc\r\n\r\nx\r\n--Abc--", MultipartError::Malformed},
        {"no closing delimiter", kFormType, filePart("x"), MultipartError::Malformed},
        {"cut in the data", kFormType, "--XyZ\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nda",
            MultipartError::Malformed},
        {"cut in the headers", kFormType, "--XyZ\r\nContent-Disposition: form-da", MultipartError::Malformed},
        {"delimiter without line break", kFormType, "--XyZContent-Disposition: form-data; name=\"file\"\r\n\r\nx\r\n--XyZ--",
            MultipartError::Malformed},
        {"part without headers", kFormType, "--XyZ\r\n\r\nx\r\n--XyZ--", MultipartError::Malformed},
        {"no disposition", kFormType, "--XyZ\r\nContent-Type: image/png\r\n\r\nx\r\n--XyZ--", MultipartError::Malformed},
        {"attachment", kFormType, "--XyZ\r\nContent-Disposition: attachment; name=\"file\"\r\n\r\nx\r\n--XyZ--",
            MultipartError::Malformed},
        {"no name", kFormType, "--XyZ\r\nContent-Disposition: form-data; filename=\"a\"\r\n\r\nx\r\n--XyZ--",
            MultipartError::Malformed},
        {"empty name", kFormType, "--XyZ\r\nContent-Disposition: form-data; name=\"\"\r\n\r\nx\r\n--XyZ--",
            MultipartError::Malformed},
        {"two names", kFormType, "--XyZ\r\nContent-Disposition: form-data; name=a; name=b\r\n\r\nx\r\n--XyZ--",
            MultipartError::Malformed},
        {"two dispositions", kFormType,
            "--XyZ\r\nContent-Disposition: form-data; name=a\r\nContent-Disposition: form-data; name=b\r\n\r\nx\r\n--XyZ--",
            MultipartError::Malformed},
        {"folded header", kFormType, "--XyZ\r\nContent-Disposition: form-data;\r\n name=\"file\"\r\n\r\nx\r\n--XyZ--",
            MultipartError::Malformed},
        {"header without colon", kFormType,
            "--XyZ\r\nContent-Disposition: form-data; name=a\r\nnonsense\r\n\r\nx\r\n--XyZ--", MultipartError::Malformed},
        {"bare line feed in a header", kFormType,
            "--XyZ\r\nContent-Disposition: form-data; name=a\nX: y\r\n\r\nx\r\n--XyZ--", MultipartError::Malformed},
        {"control character in a name", kFormType,
            "--XyZ\r\nContent-Disposition: form-data; name=\"a\x01\"\r\n\r\nx\r\n--XyZ--", MultipartError::Malformed},
        {"header block too long", kFormType, longHeader, MultipartError::HeaderTooLong},
        {"too many header lines", kFormType, manyLines, MultipartError::HeaderTooLong},
        {"too many parts", kFormType, manyParts, MultipartError::TooManyParts},
    };
    for (const auto& testCase : cases) {
        const auto parsed = parseMultipart(testCase.contentType, testCase.body);
        const auto* error = std::get_if<MultipartError>(&parsed);
        // Must be an ASSERT, as the next line dereferences the pointer; a form accepted by mistake
        // therefore also ends the loop.
        ASSERT_NE(error, nullptr) << testCase.name;
        EXPECT_EQ(*error, testCase.error) << testCase.name;
    }
}

} // namespace
} // namespace kavrel::server
