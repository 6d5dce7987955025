#include "server/uploads/image_uploads.h"

#include "server/common/crypto.h"
#include "server/common/log.h"
#include "server/db/database.h"
#include "server/db/soci.h"
#include "server/uploads/multipart.h"

#include <vips/vips.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

namespace kavrel::server {

namespace {

struct ImageKindRules {
    ImageKind kind;
    const char* folder;
    // The side of the square the image is cropped and scaled to; 0 keeps its shape and size.
    int squareSide;
};

constexpr ImageKindRules kImageKindRules[] = {
    {ImageKind::Cover, "covers", 0},
    {ImageKind::Avatar, "avatars", 256},
};

const ImageKindRules& rulesOf(ImageKind kind) {
    for (const auto& rules : kImageKindRules)
        if (rules.kind == kind)
            return rules;
    throw std::logic_error("an image kind without rules");
}

enum class ImageFormat { Jpeg, Png, Webp };

using BufferLoader = int (*)(void* buffer, std::size_t length, VipsImage** out, ...);

struct FormatRules {
    ImageFormat format;
    const char* extension;
    BufferLoader load;
};

constexpr FormatRules kFormatRules[] = {
    {ImageFormat::Jpeg, "jpg", vips_jpegload_buffer},
    {ImageFormat::Png, "png", vips_pngload_buffer},
    {ImageFormat::Webp, "webp", vips_webpload_buffer},
};

// The format by the file's first bytes; what the client called the file or declared it to be
// plays no part.
const FormatRules* sniffFormat(std::string_view data) {
    std::optional<ImageFormat> format;
    if (data.starts_with("\xFF\xD8\xFF"))
        format = ImageFormat::Jpeg;
    else if (data.starts_with("\x89PNG\r\n\x1A\n"))
        format = ImageFormat::Png;
    else if (data.size() >= 12 && data.starts_with("RIFF") && data.substr(8, 4) == "WEBP")
        format = ImageFormat::Webp;
    for (const auto& rules : kFormatRules)
        if (format == rules.format)
            return &rules;
    return nullptr;
}

struct MultipartRefusal {
    MultipartError error;
    int status;
    const char* text;
};

constexpr MultipartRefusal kMultipartRefusals[] = {
    {MultipartError::NotMultipart, 415, kTextUploadNotAForm},
    {MultipartError::BadBoundary, 400, kTextUploadMalformed},
    {MultipartError::Malformed, 400, kTextUploadMalformed},
    {MultipartError::TooManyParts, 400, kTextUploadOneFile},
    {MultipartError::HeaderTooLong, 400, kTextUploadMalformed},
};

ApiError refusalOf(MultipartError error) {
    for (const auto& refusal : kMultipartRefusals)
        if (refusal.error == error)
            return ApiError{refusal.status, {refusal.text}};
    return ApiError::badRequest(kTextUploadMalformed);
}

void startVips() {
    static std::once_flag started;
    std::call_once(started, [] {
        if (vips_init("kavrel-server") != 0)
            throw std::runtime_error("libvips cannot start");
        vips_concurrency_set(1);
        // Operations are cached by their arguments, a buffer by its address: a later upload in the
        // same memory must never be answered from the cache.
        vips_cache_set_max(0);
        // Only the loaders this file calls by name run anyway; this also shuts out the ones that
        // libvips itself marks as unfit for files from outside.
        vips_block_untrusted_set(TRUE);
        // libvips warns on standard error about every flaw of every hostile file; the failures that
        // refuse an upload are logged by this file instead.
        g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    });
}

struct ImageRelease {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, ImageRelease>;

// A failed libvips call: its error text goes to the log (it may quote the file, so escaped) and
// the shared error buffer is emptied for the next call.
void logVipsError(std::string_view step) {
    logLine("upload: " + std::string(step) + " failed: \"" + escapeForLog(vips_error_buffer()) + "\"");
    vips_error_clear();
}

struct Encoded {
    void* bytes = nullptr;
    std::size_t size = 0;
    ~Encoded() { g_free(bytes); }
    std::string_view view() const { return {static_cast<const char*>(bytes), size}; }
};

// Removes the metadata the savers would write back: EXIF (a camera's position, its owner), XMP, IPTC and the
// colour profile. The savers' "strip" does the same for JPEG and PNG, but the WebP saver of this libvips
// ignores it.
bool removeMetadata(Image& image) {
    VipsImage* copy = nullptr;
    // A private copy: the fields belong to the image, which the operation cache may share.
    if (vips_copy(image.get(), &copy, nullptr) != 0)
        return false;
    image.reset(copy);
    gchar** fields = vips_image_get_fields(image.get());
    for (gchar** field = fields; *field; ++field) {
        const std::string_view name = *field;
        if (name.starts_with("exif-") || name.starts_with("xmp-") || name.starts_with("iptc-")
            || name == VIPS_META_ICC_NAME || name == "orientation")
            vips_image_remove(image.get(), *field);
    }
    g_strfreev(fields);
    return true;
}

int saveToBuffer(ImageFormat format, VipsImage* image, Encoded& encoded) {
    switch (format) {
    case ImageFormat::Jpeg:
        return vips_jpegsave_buffer(image, &encoded.bytes, &encoded.size, "Q", 85, "strip", TRUE, nullptr);
    case ImageFormat::Png:
        return vips_pngsave_buffer(image, &encoded.bytes, &encoded.size, "strip", TRUE, nullptr);
    case ImageFormat::Webp:
        return vips_webpsave_buffer(image, &encoded.bytes, &encoded.size, "Q", 85, "strip", TRUE, nullptr);
    }
    return -1;
}

// Decodes the file in full (any error in it refuses it) and encodes its pixels again in the
// same format, upright, in 8-bit sRGB (or grey), without metadata.
Result<std::string> reencode(std::string_view data, const FormatRules& format, const ImageKindRules& kind,
    const ServiceLimits& limits) {
    VipsImage* out = nullptr;
    // The loaders only read the buffer; libvips declares it without const.
    if (format.load(const_cast<char*>(data.data()), data.size(), &out, "fail_on", VIPS_FAIL_ON_ERROR, nullptr) != 0) {
        logVipsError("reading the header");
        return ApiError::badRequest(kTextUploadUnreadable);
    }
    Image image(out);
    // Only the header has been read so far: a small file can declare a huge image. What decoding costs is
    // its pixels times their size (bands and bits per band): a 16-bit image with alpha takes eight bytes
    // a pixel.
    const std::int64_t pixels = std::int64_t{vips_image_get_width(image.get())} * vips_image_get_height(image.get());
    const auto decodedBytes = static_cast<std::int64_t>(VIPS_IMAGE_SIZEOF_PEL(image.get())) * pixels;
    if (pixels > limits.maxUploadPixels || decodedBytes > limits.maxUploadDecodedBytes)
        return ApiError{413, {kTextUploadTooManyPixels}};

    if (vips_autorot(image.get(), &out, nullptr) != 0) {
        logVipsError("turning upright");
        return ApiError::badRequest(kTextUploadUnreadable);
    }
    image.reset(out);
    if (kind.squareSide > 0) {
        if (vips_thumbnail_image(image.get(), &out, kind.squareSide, "height", kind.squareSide, "crop",
                VIPS_INTERESTING_CENTRE, nullptr) != 0) {
            logVipsError("scaling");
            return ApiError::badRequest(kTextUploadUnreadable);
        }
        image.reset(out);
    }
    const auto interpretation = vips_image_guess_interpretation(image.get());
    const bool isPlain = vips_image_get_format(image.get()) == VIPS_FORMAT_UCHAR
        && (interpretation == VIPS_INTERPRETATION_sRGB || interpretation == VIPS_INTERPRETATION_B_W);
    if (!isPlain) {
        if (vips_colourspace(image.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
            logVipsError("converting to sRGB");
            return ApiError::badRequest(kTextUploadUnreadable);
        }
        image.reset(out);
    }
    Encoded encoded;
    if (!removeMetadata(image) || saveToBuffer(format.format, image.get(), encoded) != 0) {
        logVipsError("decoding and encoding");
        return ApiError::badRequest(kTextUploadUnreadable);
    }
    return std::string(encoded.view());
}

// Writes `bytes` to folder/name through a hidden file beside it, renamed once complete and on
// disk; on failure nothing stays behind.
bool writeWhole(const std::filesystem::path& folder, const std::string& name, std::string_view bytes) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return false;
    const auto temporary = folder / ("." + name + ".part");
    const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file < 0)
        return false;
    bool written = true;
    while (written && !bytes.empty()) {
        const auto count = ::write(file, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        written = count > 0;
        if (written)
            bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    written = written && ::fsync(file) == 0;
    written = ::close(file) == 0 && written;
    if (written && ::rename(temporary.c_str(), (folder / name).c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

} // namespace

bool removeStoredImage(const std::filesystem::path& uploadsDir, std::string_view url, ImageKind kind) {
    const auto& rules = rulesOf(kind);
    const auto prefix = "/uploads/" + std::string(rules.folder) + "/";
    if (!url.starts_with(prefix))
        return false;
    const auto name = url.substr(prefix.size());
    // Names are ours: hex digits, a dot and an extension. Nothing else may reach the file system.
    const bool isStoredName = !name.empty() && name.front() != '.'
        && std::all_of(name.begin(), name.end(), [](char character) {
               return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'z') || character == '.';
           });
    if (!isStoredName)
        return false;
    std::error_code error;
    const bool removed = std::filesystem::remove(uploadsDir / rules.folder / name, error);
    if (error)
        logLine("upload: cannot remove \"" + escapeForLog(std::string(url)) + "\": " + error.message());
    return removed;
}

ImageUploads::ImageUploads(
    std::filesystem::path uploadsDir, Database& database, const ServiceLimits& limits, const Clock& clock)
    : m_uploadsDir(std::move(uploadsDir))
    , m_database(database)
    , m_clock(clock)
    , m_limits(limits)
    , m_allowance(database, limits, clock) {
    startVips();
}

Result<std::string> ImageUploads::store(
    UserId userId, std::string_view body, std::string_view contentType, ImageKind kind) {
    const auto parsed = parseMultipart(contentType, body);
    if (const auto* error = std::get_if<MultipartError>(&parsed))
        return refusalOf(*error);
    const auto& parts = std::get<std::vector<MultipartPart>>(parsed);
    if (parts.size() != 1 || parts.front().name != "file")
        return ApiError::badRequest(kTextUploadOneFile);
    return storeImage(userId, parts.front().data, kind);
}

Result<std::string> ImageUploads::storeImage(UserId userId, std::string_view data, ImageKind kind) {
    if (data.empty())
        return ApiError::badRequest(kTextUploadEmpty);
    if (data.size() > m_limits.maxUploadBytes)
        return ApiError{413, {kTextUploadTooLarge}};
    const auto* format = sniffFormat(data);
    if (!format)
        return ApiError{415, {kTextUploadWrongType}};
    if (auto refusal = m_allowance.take(userId, WriteKind::Upload))
        return *refusal;

    const auto& rules = rulesOf(kind);
    const auto encoded = reencode(data, *format, rules, m_limits);
    if (!encoded)
        return encoded.error();
    const auto random = randomBytes(16);
    const auto name = hexEncode(random.data(), random.size()) + "." + format->extension;
    if (!writeWhole(m_uploadsDir / rules.folder, name, *encoded)) {
        logLine("upload: cannot write to \"" + escapeForLog((m_uploadsDir / rules.folder).string()) + "\"");
        return ApiError::internal();
    }
    auto url = "/uploads/" + std::string(rules.folder) + "/" + name;
    if (kind == ImageKind::Cover) {
        try {
            const auto now = m_clock.nowSeconds();
            auto sql = m_database.session();
            *sql << "INSERT INTO cover_uploads (path, created_at, checked_at) VALUES (:path, :now, :checked)",
                soci::use(url), soci::use(now), soci::use(now);
        } catch (...) {
            // A cover without its record would never be swept.
            removeStoredImage(m_uploadsDir, url, kind);
            throw;
        }
    }
    return url;
}

} // namespace kavrel::server
