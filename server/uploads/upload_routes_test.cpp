/*
 * Tests how images are served and uploaded, mostly through HTTP requests to a running service,
 * with a look at the files left in dataDir(). The serving tests plant their own files and links;
 * the upload tests build multipart bodies with form() and images with libvips, post them, then
 * compare status, message and stored bytes. CoverUploadTest signs a user in and lends its helpers
 * to the fixtures for the decoding budget, avatars and the hourly allowance. encodedImage() starts
 * libvips, so it has to run before imageSize() or sixteenBitPng().
 */
#include "server/account/profile_routes.h"
#include "server/testing/fake_clock.h"
#include "server/testing/service_fixture.h"
#include "server/uploads/image_uploads.h"

#include <gtest/gtest.h>
#include <vips/vips.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavrel::server {
namespace {

// The PNG signature followed by 64 filler bytes, 72 in all. No decoder can read it as a picture,
// so a download that returns it intact has not been through one.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'p');

class UploadRoutesTest : public testing::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // A skip or a fatal failure in the base SetUp merely returns to this point, so without the
        // check the lines below would run although the service was not set up.
        if (IsSkipped() || HasFailure())
            return;
        const auto uploads = dataDir() / "uploads";
        std::filesystem::create_directories(uploads / "covers");
        write(uploads / "covers" / "a1.png", kPng);
        // These two differ from a1.png in one respect that matters: note.txt has another
        // extension, and .secret.png holds the same bytes but starts with a dot.
        write(uploads / "covers" / "note.txt", "private");
        write(uploads / "covers" / ".secret.png", kPng);
        write(dataDir() / "outside.png", kPng);
        // Both links lead to a PNG that exists outside uploads and has an accepted extension, so a
        // lookup that followed links would find it. One link is the file itself, the other a
        // folder in the middle of the path.
        std::filesystem::create_symlink(dataDir() / "outside.png", uploads / "covers" / "link.png");
        std::filesystem::create_directory_symlink(dataDir(), uploads / "up");
    }

    static void write(const std::filesystem::path& file, const std::string& content) {
        std::ofstream(file, std::ios::binary) << content;
    }

    // Writes the request line by hand, so that dots, double slashes and percent escapes reach the
    // server exactly as given instead of being normalised by an HTTP client.
    testing::HttpReply rawGet(const std::string& path) {
        return sendRaw("GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    }
};

TEST_P(UploadRoutesTest, ServesImagesWithTheirContentType) {
    const auto reply = get("/uploads/covers/a1.png");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, kPng);
    EXPECT_EQ(reply.header("Content-Type"), "image/png");
    EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
}

TEST_P(UploadRoutesTest, RefusesTraversalListingsLinksAndOtherFiles) {
    // Here %2e%2e stands for two dots and %2F for a slash, so a check made before decoding would
    // miss them. The path with the double slash turns absolute if just the prefix is cut off. The
    // last one names an image that exists, but under the API prefix, where images are not served.
    const char* refused[] = {
        "/uploads/../kavrel.db",
        "/uploads/covers/../../token-secret",
        "/uploads/%2e%2e/outside.png",
        "/uploads/covers/..%2F..%2Foutside.png",
        "/uploads/covers%2F..%2F..%2Foutside.png",
        "/uploads//etc/passwd",
        "/uploads/covers",
        "/uploads/covers/",
        "/uploads/covers/note.txt",
        "/uploads/covers/.secret.png",
        "/uploads/covers/link.png",
        "/uploads/up/outside.png",
        "/uploads/covers/missing.png",
        "/api/v1/uploads/covers/a1.png",
    };
    for (const auto* path : refused) {
        const auto reply = rawGet(path);
        EXPECT_EQ(reply.status, 404) << path;
        EXPECT_EQ(reply.header("Content-Type"), "application/json") << path;
        // The signature in kPng contains these letters, so finding them in a refusal would mean
        // that image bytes came along with the 404.
        EXPECT_EQ(reply.body.find("PNG"), std::string::npos) << path;
    }
}

// TEST_P cases run only once their suite is instantiated, so a new fixture needs its own line like
// this one.
KAVREL_ON_EVERY_BACKEND(UploadRoutesTest);

// The boundary itself starts with four dashes. A delimiter line in the body puts two more in
// front, hence the six dashes in form(), and the closing one also ends in two.
constexpr const char* kFormType = "multipart/form-data; boundary=----kavrel7f3a";
constexpr int kImageWidth = 24;
constexpr int kImageHeight = 16;

struct Part {
    std::string name;
    std::string fileName;
    std::string content;
};

// Joins the parts as given: names are not escaped, and the content must not contain the delimiter.
// Each part is declared image/png whatever it holds, which lets a test send text or a GIF under a
// false type. With no parts, the closing delimiter alone remains.
std::string form(const std::vector<Part>& parts) {
    std::string body;
    for (const auto& part : parts)
        body += "------kavrel7f3a\r\nContent-Disposition: form-data; name=\"" + part.name + "\"; filename=\""
            + part.fileName + "\"\r\nContent-Type: image/png\r\n\r\n" + part.content + "\r\n";
    return body + "------kavrel7f3a--\r\n";
}

std::string fileForm(const std::string& content, const std::string& fileName = "cover.png") {
    return form({{"file", fileName, content}});
}

// A file that cannot be opened reads as an empty string, so a comparison with expected content
// fails instead of throwing.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A small colour gradient, encoded by libvips in the format of `suffix` (".png", ".jpg", ".webp"), with the
// XMP packet `xmp` when one is given.
std::string encodedImage(const char* suffix, const std::string& xmp = {}) {
    // Has to come before the other libvips calls; calling it again once the library is running
    // does no harm.
    if (vips_init("server_test") != 0)
        throw std::runtime_error("libvips cannot start");
    std::vector<unsigned char> pixels;
    // The factors keep the samples within a byte: the last column gives 23 * 10 = 230 and the last
    // row 15 * 15 = 225. The buffer ends up at 24 * 16 * 3 = 1152 bytes.
    for (int row = 0; row < kImageHeight; ++row)
        for (int column = 0; column < kImageWidth; ++column)
            pixels.insert(pixels.end(), {static_cast<unsigned char>(column * 10), static_cast<unsigned char>(row * 15), 128});
    VipsImage* image = vips_image_new_from_memory_copy(
        pixels.data(), pixels.size(), kImageWidth, kImageHeight, 3, VIPS_FORMAT_UCHAR);
    // The packet is attached to the image as metadata, which the encoder then writes into the file
    // beside the pixels.
    if (!xmp.empty())
        vips_image_set_blob_copy(image, VIPS_META_XMP_NAME, xmp.data(), xmp.size());
    void* bytes = nullptr;
    std::size_t size = 0;
    const int failed = vips_image_write_to_buffer(image, suffix, &bytes, &size, nullptr);
    // Released before the result is checked, so that the throw below does not leak the image.
    g_object_unref(image);
    if (failed != 0)
        throw std::runtime_error(vips_error_buffer());
    // The buffer belongs to GLib's allocator: it is copied into the string first and then given
    // back with g_free, not free or delete.
    std::string encoded(static_cast<const char*>(bytes), size);
    g_free(bytes);
    return encoded;
}

// The width and height libvips reads from the bytes; none when it cannot read them.
std::optional<std::pair<int, int>> imageSize(const std::string& bytes) {
    // libvips reads the header here and does not copy the buffer, so `bytes` has to stay alive
    // until the image is released. A size therefore proves a readable header, not that the pixels
    // decode.
    VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
    if (!image) {
        // libvips appends to one error buffer. Left there, this message would turn up in the text
        // of a later, unrelated failure.
        vips_error_clear();
        return std::nullopt;
    }
    const std::pair size{vips_image_get_width(image), vips_image_get_height(image)};
    g_object_unref(image);
    return size;
}

// Most significant byte first, as PNG stores its numbers; the casts keep the low eight bits of
// each shift. 20000 is 0x4E20 and becomes 00 00 4E 20.
std::string bigEndian32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
        static_cast<char>(value)};
}

// Lays out length, type, data and checksum. The length counts the data alone, while the CRC covers
// type and data, so an empty IEND chunk has length 0 and still takes 12 bytes.
std::string pngChunk(const std::string& type, const std::string& data) {
    const auto typed = type + data;
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    return bigEndian32(static_cast<std::uint32_t>(data.size())) + typed + bigEndian32(static_cast<std::uint32_t>(crc));
}

// A PNG of a few hundred bytes whose header declares 20000 x 20000 RGB pixels (1.2 GB decoded).
std::string decompressionBomb() {
    constexpr std::uint32_t kSide = 20000;
    // The five bytes after the two sides are bit depth 8, colour type 2 (RGB), then compression,
    // filter and no interlacing, all zero. The explicit length is needed because a plain literal
    // would end at the first zero byte.
    const std::string header = bigEndian32(kSide) + bigEndian32(kSide) + std::string("\x08\x02\x00\x00\x00", 5);
    // One filter byte and 3 * 20000 samples, 60001 zero bytes, which compress to very little. The
    // remaining 19999 rows are never supplied, so the refusal has to come from the declared size.
    const std::string firstRow(1 + 3 * kSide, '\0');
    std::string compressed(compressBound(firstRow.size()), '\0');
    // Goes in as the capacity of the buffer and comes back from compress() as the bytes really
    // written, to which the string is then cut. Without the cut, the chunk would carry the unused
    // tail.
    auto compressedSize = static_cast<uLongf>(compressed.size());
    compress(reinterpret_cast<Bytef*>(compressed.data()), &compressedSize,
        reinterpret_cast<const Bytef*>(firstRow.data()), firstRow.size());
    compressed.resize(compressedSize);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", compressed)
        + pngChunk("IEND", "");
}

// Signs in one user and posts covers as that user. Fixtures derived from it take over the sign-in
// and the helpers, but not its TEST_P cases, which stay with this suite.
class CoverUploadTest : public testing::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        createUser("ada@kavrel.test", "geheim-passwort-1");
        m_token = login("ada@kavrel.test", "geheim-passwort-1").accessToken;
    }

    testing::HttpReply upload(const std::string& body, const std::string& contentType = kFormType) {
        return send("POST", "/api/v1/uploads/covers", body, m_token, contentType);
    }

    // The stored files of the covers folder, hidden ones included.
    std::vector<std::string> storedCovers() const {
        std::vector<std::string> names;
        const auto folder = dataDir() / "uploads" / "covers";
        // The folder may not exist before the first upload, and directory_iterator throws on a
        // missing one; a missing folder counts as no files.
        if (std::filesystem::exists(folder))
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                names.push_back(entry.path().filename().string());
        return names;
    }

    std::string m_token;
};

TEST_P(CoverUploadTest, StoresTheReencodedPixelsUnderARandomNameAndServesThem) {
    // A JPEG decoder stops at the end of the image, so these trailing bytes do not spoil the
    // upload. They would survive if the file were stored as received, and vanish when the pixels
    // are encoded afresh.
    const std::string appended = std::string("PK\x03\x04", 4) + "<script>alert('kavrel')</script>";
    struct Case {
        const char* name;
        std::string content;
        const char* extension;
        const char* contentType;
    };
    const Case cases[] = {
        {"png", encodedImage(".png"), "png", "image/png"},
        {"jpeg", encodedImage(".jpg"), "jpg", "image/jpeg"},
        {"webp", encodedImage(".webp"), "webp", "image/webp"},
        {"jpeg with a zip and a script appended", encodedImage(".jpg") + appended, "jpg", "image/jpeg"},
    };
    for (const auto& testCase : cases) {
        // The name the client gives plays no part: neither its folders nor its extension.
        const auto reply = upload(fileForm(testCase.content, "../../outside.svg"));
        ASSERT_EQ(reply.status, 201) << testCase.name << ": " << reply.body;
        const std::string url = reply.json()["url"];
        EXPECT_TRUE(std::regex_match(url, std::regex("/uploads/covers/[0-9a-f]{32}\\." + std::string(testCase.extension))))
            << testCase.name << ": " << url;

        const auto served = get(url);
        ASSERT_EQ(served.status, 200) << testCase.name;
        EXPECT_EQ(served.header("Content-Type"), testCase.contentType) << testCase.name;
        // substr(1) drops the leading slash. With it the URL would be an absolute path, and the /
        // operator would discard dataDir() altogether.
        EXPECT_EQ(served.body, readFile(dataDir() / url.substr(1))) << testCase.name;
        EXPECT_EQ(imageSize(served.body), std::pair(kImageWidth, kImageHeight)) << testCase.name;
        EXPECT_EQ(served.body.find("<script>"), std::string::npos) << testCase.name;
        EXPECT_EQ(served.body.find(appended.substr(0, 4)), std::string::npos) << testCase.name;
    }
    // Four accepted uploads leave four files. Hidden entries are counted too, so a leftover
    // temporary file in this folder would show.
    EXPECT_EQ(storedCovers().size(), std::size(cases));
    // Seen from uploads/covers, the client's name "../../outside.svg" leads to dataDir(); the next
    // check covers the folder between.
    EXPECT_FALSE(std::filesystem::exists(dataDir() / "outside.svg"));
    EXPECT_FALSE(std::filesystem::exists(dataDir() / "uploads" / "outside.svg"));
}

// Sends an image with an XMP packet that contains a place, then searches the stored bytes for both
// the place and the packet's own tag. JPEG and WebP are exercised.
TEST_P(CoverUploadTest, StoresNoMetadataOfTheUploadInAnyFormat) {
    const std::string place = "Kavrel-Testort 52.5200 N 13.4050 E";
    const std::string xmp = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF )"
                            R"(xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description )"
                            R"(xmlns:dc="http://purl.org/dc/elements/1.1/" dc:creator=")"
        + place + R"("/></rdf:RDF></x:xmpmeta>)";
    for (const char* suffix : {".jpg", ".webp"}) {
        const auto content = encodedImage(suffix, xmp);
        // Makes sure the upload has something to lose; otherwise the searches below would succeed
        // without proving anything.
        ASSERT_NE(content.find(place), std::string::npos) << suffix << ": the upload does not carry the packet";
        const auto reply = upload(fileForm(content));
        ASSERT_EQ(reply.status, 201) << suffix << ": " << reply.body;
        const auto stored = readFile(dataDir() / reply.json()["url"].get<std::string>().substr(1));
        EXPECT_EQ(stored.find(place), std::string::npos) << suffix;
        EXPECT_EQ(stored.find("xmpmeta"), std::string::npos) << suffix;
        // The picture itself has to survive, so that dropping the metadata cannot pass by storing
        // something unreadable.
        EXPECT_EQ(imageSize(stored), std::pair(kImageWidth, kImageHeight)) << suffix;
    }
}

// Sends one broken or unsuitable body after another and expects the status and message that belong
// to its fault. The folder is checked once at the end, so a file left by any of the cases fails
// the test.
TEST_P(CoverUploadTest, RefusesEverythingButOneCleanImageAndStoresNothing) {
    const auto png = encodedImage(".png");
    // A complete GIF of 1 x 1 pixel, so that its type is the reason for the refusal. The length of
    // 43 is spelled out because the data contains zero bytes.
    const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00"
                          ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;", 43);
    struct Case {
        const char* name;
        std::string body;
        int status;
        const char* message;
        std::string contentType = kFormType;
    };
    // The oversized file is a valid PNG padded with zeros to 5 * 1024 * 1024 + 1 = 5242881 bytes,
    // one above 5 MB; the form around it comes on top. In the case without a closing delimiter,
    // the first 112 of the 200 bytes are delimiter and part headers, so the cut falls inside the
    // image.
    const Case cases[] = {
        {"a PNG signature on text", fileForm(std::string("\x89PNG\r\n\x1a\n", 8) + "nur Text, keine Pixel\n"), 400,
            kTextUploadUnreadable},
        {"a PNG cut in half", fileForm(png.substr(0, png.size() / 2)), 400, kTextUploadUnreadable},
        {"5 MB and one byte", fileForm(png + std::string(5 * 1024 * 1024 + 1 - png.size(), '\0')), 413,
            kTextUploadTooLarge},
        {"a decompression bomb", fileForm(decompressionBomb()), 413, kTextUploadTooManyPixels},
        {"an SVG with a script",
            fileForm("<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>", "cover.svg"), 415,
            kTextUploadWrongType},
        {"a GIF", fileForm(gif, "cover.gif"), 415, kTextUploadWrongType},
        {"text named and declared a PNG", fileForm("hallo", "cover.png"), 415, kTextUploadWrongType},
        {"an empty part", fileForm(""), 400, kTextUploadEmpty},
        {"no part named file", form({{"image", "cover.png", png}}), 400, kTextUploadOneFile},
        {"two file parts", form({{"file", "a.png", png}, {"file", "b.png", png}}), 400, kTextUploadOneFile},
        {"a file and another part", form({{"file", "a.png", png}, {"title", "", "x"}}), 400, kTextUploadOneFile},
        {"no parts", "------kavrel7f3a--\r\n", 400, kTextUploadOneFile},
        {"no closing delimiter", fileForm(png).substr(0, 200), 400, kTextUploadMalformed},
        {"JSON", "{\"file\": \"x\"}", 415, kTextUploadNotAForm, "application/json"},
        {"a form without boundary", fileForm(png), 400, kTextUploadMalformed, "multipart/form-data"},
    };
    for (const auto& testCase : cases) {
        const auto reply = upload(testCase.body, testCase.contentType);
        EXPECT_EQ(reply.status, testCase.status) << testCase.name << ": " << reply.body;
        EXPECT_EQ(reply.json()["message"], testCase.message) << testCase.name;
    }
    // GoogleTest evaluates the streamed message only on failure, so front() is not called on an
    // empty list. It names one of the files left behind.
    EXPECT_TRUE(storedCovers().empty()) << storedCovers().front();
}

TEST_P(CoverUploadTest, NeedsASignedInUser) {
    const auto reply = send("POST", "/api/v1/uploads/covers", fileForm(encodedImage(".png")), "", kFormType);
    EXPECT_EQ(reply.status, 401);
    EXPECT_TRUE(storedCovers().empty());
}

TEST_P(CoverUploadTest, AvatarsAreCroppedToASquareOf256Pixels) {
    // Calls ImageUploads directly, past routing and sign-in, on the service's own database and
    // folder. The user must exist there, hence createUser first.
    ImageUploads uploads(dataDir() / "uploads", service().database(), ServiceLimits{}, systemClock());
    const auto user = createUser("cem@kavrel.test", "geheim-passwort-3");
    const auto url = uploads.store(user, fileForm(encodedImage(".jpg")), kFormType, ImageKind::Avatar);
    ASSERT_TRUE(url) << url.error().messages.front();
    EXPECT_TRUE(std::regex_match(*url, std::regex("/uploads/avatars/[0-9a-f]{32}\\.jpg"))) << *url;
    // The source is 24 x 16, smaller than the square on both sides, so it is enlarged as well as
    // cropped.
    EXPECT_EQ(imageSize(readFile(dataDir() / url->substr(1))), std::pair(256, 256));
    EXPECT_TRUE(storedCovers().empty());
}

KAVREL_ON_EVERY_BACKEND(CoverUploadTest);

// The gradient as 16-bit RGB, which libvips writes as a PNG of 16 bits a channel.
std::string sixteenBitPng() {
    std::vector<std::uint16_t> pixels;
    // The larger factors spread the gradient over 16 bits without overflow: 23 * 2500 = 57500 and
    // 15 * 4000 = 60000, both below 65536.
    for (int row = 0; row < kImageHeight; ++row)
        for (int column = 0; column < kImageWidth; ++column)
            pixels.insert(pixels.end(), {static_cast<std::uint16_t>(column * 2500), static_cast<std::uint16_t>(row * 4000), 32768});
    // The size is given in bytes, not samples: 24 * 16 * 3 * 2 = 2304.
    VipsImage* image = vips_image_new_from_memory_copy(
        pixels.data(), pixels.size() * sizeof(std::uint16_t), kImageWidth, kImageHeight, 3, VIPS_FORMAT_USHORT);
    VipsImage* tagged = nullptr;
    // Marks the samples as 16-bit RGB without changing them. The encoder picks the bit depth of
    // the PNG by this mark, so without it the test would send an 8-bit file.
    vips_copy(image, &tagged, "interpretation", VIPS_INTERPRETATION_RGB16, nullptr);
    g_object_unref(image);
    void* bytes = nullptr;
    std::size_t size = 0;
    const int failed = vips_image_write_to_buffer(tagged, ".png", &bytes, &size, nullptr);
    g_object_unref(tagged);
    if (failed != 0)
        throw std::runtime_error(vips_error_buffer());
    std::string encoded(static_cast<const char*>(bytes), size);
    g_free(bytes);
    return encoded;
}

// Decoding may take as much memory as the gradient in 8-bit RGB, no more.
class DecodeBudgetTest : public CoverUploadTest {
protected:
    void configure(ServiceConfig& config) override {
        // 24 * 16 * 3 = 1152 bytes, exactly what the 8-bit gradient needs. The braces make the
        // product 64 bits wide from the first factor.
        config.limits.maxUploadDecodedBytes = std::int64_t{kImageWidth} * kImageHeight * 3;
    }
};

// Both images have 384 pixels. The 8-bit one takes 1152 bytes and is accepted, so reaching the
// limit is still allowed; the 16-bit one takes 2304 and is refused, which a limit on pixels could
// not tell apart.
TEST_P(DecodeBudgetTest, CountsTheDecodedSizeNotThePixels) {
    const auto plain = upload(fileForm(encodedImage(".png")));
    EXPECT_EQ(plain.status, 201) << plain.body;
    // The same pixels at two bytes a channel take twice the memory.
    const auto deep = upload(fileForm(sixteenBitPng()));
    EXPECT_EQ(deep.status, 413) << deep.body;
    EXPECT_EQ(deep.json()["message"], kTextUploadTooManyPixels);
    EXPECT_EQ(storedCovers().size(), 1u);
}

KAVREL_ON_EVERY_BACKEND(DecodeBudgetTest);

class AvatarUploadTest : public CoverUploadTest {
protected:
    testing::HttpReply uploadAvatar(const std::string& body, const std::string& token) {
        return send("POST", "/api/v1/uploads/avatars", body, token, kFormType);
    }

    // Sets the avatar of the token's user through the profile route; an empty URL takes the avatar
    // away.
    testing::HttpReply showAvatar(const std::string& url, const std::string& token) {
        return patch("/api/v1/users/me/profile", {{"avatarUrl", url}}, token);
    }

    bool isStored(const std::string& url) const { return std::filesystem::exists(dataDir() / url.substr(1)); }
};

TEST_P(AvatarUploadTest, StoresASquareOf256PixelsThatTheProfileMayShow) {
    const auto reply = uploadAvatar(fileForm(encodedImage(".png"), "avatar.png"), m_token);
    ASSERT_EQ(reply.status, 201) << reply.body;
    const std::string url = reply.json()["url"];
    EXPECT_TRUE(std::regex_match(url, std::regex("/uploads/avatars/[0-9a-f]{32}\\.png"))) << url;
    const auto served = get(url);
    ASSERT_EQ(served.status, 200);
    EXPECT_EQ(imageSize(served.body), std::pair(256, 256));
    EXPECT_TRUE(storedCovers().empty());

    const auto shown = showAvatar(url, m_token);
    ASSERT_EQ(shown.status, 200) << shown.body;
    EXPECT_EQ(shown.json()["profile"]["avatarUrl"], url);
}

TEST_P(AvatarUploadTest, ReplacingTheAvatarRemovesTheFormerFileAndOthersCannotShowIt) {
    const auto body = fileForm(encodedImage(".jpg"));
    const std::string first = uploadAvatar(body, m_token).json()["url"];
    // The second upload leaves the first file in place, as showing the first one next still
    // succeeds. The former file goes when the profile changes, not when a new image arrives.
    const std::string second = uploadAvatar(body, m_token).json()["url"];
    ASSERT_EQ(showAvatar(first, m_token).status, 200);
    ASSERT_EQ(showAvatar(second, m_token).status, 200);
    EXPECT_FALSE(isStored(first));
    EXPECT_EQ(get(first).status, 404);
    EXPECT_TRUE(isStored(second));

    createUser("bea@kavrel.test", "geheim-passwort-2");
    const auto otherToken = login("bea@kavrel.test", "geheim-passwort-2").accessToken;
    const auto refused = showAvatar(second, otherToken);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json()["message"], kTextAvatarNotYours);
    // The signed-in user's own answer gives a missing avatar as an empty string, where
    // publicUserJson gives null.
    EXPECT_EQ(get("/api/v1/users/me", otherToken).json()["profile"]["avatarUrl"], "");
    // The refused request of another user must not delete the owner's file either.
    EXPECT_TRUE(isStored(second));

    ASSERT_EQ(showAvatar("", m_token).status, 200);
    EXPECT_FALSE(isStored(second));
}

TEST_P(AvatarUploadTest, RefusesWhatCoversRefuseAndStoresNothing) {
    const auto png = encodedImage(".png");
    struct Case {
        const char* name;
        std::string body;
        std::string token;
        int status;
    };
    const Case cases[] = {
        {"5 MB and one byte", fileForm(png + std::string(5 * 1024 * 1024 + 1 - png.size(), '\0')), m_token, 413},
        {"a decompression bomb", fileForm(decompressionBomb()), m_token, 413},
        {"text named a PNG", fileForm("hallo", "avatar.png"), m_token, 415},
        {"a PNG cut in half", fileForm(png.substr(0, png.size() / 2)), m_token, 400},
        {"no signed-in user", fileForm(png), "", 401},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(uploadAvatar(testCase.body, testCase.token).status, testCase.status) << testCase.name;
    const auto folder = dataDir() / "uploads" / "avatars";
    // is_empty throws on a missing path, so existence is tested first; a folder that was never
    // created also counts as nothing stored.
    EXPECT_TRUE(!std::filesystem::exists(folder) || std::filesystem::is_empty(folder));
}

KAVREL_ON_EVERY_BACKEND(AvatarUploadTest);

// A small allowance and a clock the test moves.
class CoverUploadAllowanceTest : public CoverUploadTest {
protected:
    void configure(ServiceConfig& config) override {
        // Two is the smallest allowance that lets a test spend it in two places, on two instances
        // or two kinds of image, before the refusal.
        config.limits.uploadsPerHour = 2;
        config.clock = &m_clock;
    }

    testing::FakeClock m_clock;
};

// One upload on each of two instances uses up the allowance of two, so the third is refused
// although the first instance has accepted just one: the count is shared. A second account is
// unaffected.
TEST_P(CoverUploadAllowanceTest, EachAccountHasItsHourlyAllowanceOnEveryInstance) {
    const auto body = fileForm(encodedImage(".png"));
    int otherPort = 0;
    const auto other = startAnotherService(otherPort);
    EXPECT_EQ(upload(body).status, 201);
    EXPECT_EQ(sendTo(otherPort, "POST", "/api/v1/uploads/covers", body, m_token, kFormType).status, 201);
    const auto refused = upload(body);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.json()["message"], kTextUploadsPerHour);

    createUser("bea@kavrel.test", "geheim-passwort-2");
    const auto otherToken = login("bea@kavrel.test", "geheim-passwort-2").accessToken;
    EXPECT_EQ(send("POST", "/api/v1/uploads/covers", body, otherToken, kFormType).status, 201);

    // Moves the clock by a full hour, after which the first account may upload again without the
    // test waiting.
    m_clock.advance(3600);
    EXPECT_EQ(upload(body).status, 201);
    // Two uploads by the first user, one by the second and one after the hour make four; the
    // refused one left no file.
    EXPECT_EQ(storedCovers().size(), 4u);
}

TEST_P(CoverUploadAllowanceTest, AvatarsCountAgainstTheSameAllowance) {
    const auto body = fileForm(encodedImage(".png"));
    EXPECT_EQ(upload(body).status, 201);
    EXPECT_EQ(send("POST", "/api/v1/uploads/avatars", body, m_token, kFormType).status, 201);
    // One cover and one avatar have spent the allowance of two, so a separate count for each kind
    // would wrongly let this one through.
    const auto refused = send("POST", "/api/v1/uploads/avatars", body, m_token, kFormType);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.json()["message"], kTextUploadsPerHour);
}

KAVREL_ON_EVERY_BACKEND(CoverUploadAllowanceTest);

} // namespace
} // namespace kavrel::server
