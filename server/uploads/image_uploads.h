#pragma once

// Images that users upload (covers and avatars): read from a multipart/form-data body,
// checked by their content, decoded and re-encoded by libvips so that only pixels are kept, and
// stored under a random name in DIR/uploads/<folder>/, where GET /uploads/* serves them.

#include "server/allowances/write_allowance.h"
#include "server/common/ids.h"
#include "server/common/service_limits.h"
#include "server/common/time.h"
#include "server/http/answer.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace kavrel::server {

class Database;

inline constexpr const char* kTextUploadNotAForm = "Erwartet wird ein Formular (multipart/form-data).";
inline constexpr const char* kTextUploadMalformed = "Das Formular ist fehlerhaft.";
inline constexpr const char* kTextUploadOneFile = "Erwartet wird genau eine Datei im Feld „file“.";
inline constexpr const char* kTextUploadEmpty = "Die Datei ist leer.";
inline constexpr const char* kTextUploadTooLarge = "Die Datei ist zu groß.";
inline constexpr const char* kTextUploadWrongType = "Erlaubt sind nur Bilder im Format JPEG, PNG oder WebP.";
inline constexpr const char* kTextUploadUnreadable = "Das Bild ist beschädigt oder kann nicht gelesen werden.";
inline constexpr const char* kTextUploadTooManyPixels = "Das Bild hat zu viele Pixel.";

// What an image is for: the folder it lands in and how it is shaped on the way.
enum class ImageKind {
    // Kept at its size, in its format.
    Cover,
    // Cropped to its centre square and scaled to 256 x 256 pixels, in its format.
    Avatar,
};

// Deletes the image that an ImageUploads stored for `kind` and answered as `url`
// ("/uploads/avatars/<name>"). Anything but such a path of the kind's own folder is left alone;
// false then, and when no file was there.
bool removeStoredImage(const std::filesystem::path& uploadsDir, std::string_view url, ImageKind kind);

class ImageUploads {
public:
    // Starts libvips (once per process) with one worker thread per image, no operation cache and
    // no loaders that are not fit for untrusted files. The database and clock must outlive this.
    ImageUploads(std::filesystem::path uploadsDir, Database& database, const ServiceLimits& limits, const Clock& clock);

    // Stores the image in the one part named "file" of a multipart/form-data body sent with the
    // Content-Type header `contentType`, for `userId`, and answers the path it is served at:
    // "/uploads/covers/<32 hex digits>.png". Refuses (400, 413, 415, 429) a form that is not
    // exactly that one part; a file that is empty or above maxUploadBytes; anything but JPEG,
    // PNG or WebP by its content, whatever its name or declared type; a header that declares more
    // than maxUploadPixels; an image that does not decode cleanly; and users past uploadsPerHour
    // (WriteKind::Upload), where every well-formed form whose content is a JPEG, PNG or WebP counts.
    // A cover is recorded in cover_uploads, so that the sweep of OrphanedUploads removes it when
    // nothing names it after a day; the caller records an avatar (UserStore::recordAvatarUpload).
    //
    // Nothing but the re-encoded pixels is written, first to a hidden file in the same folder
    // that is renamed when complete, so no partial file is ever served. Called from any thread.
    Result<std::string> store(UserId userId, std::string_view body, std::string_view contentType, ImageKind kind);
    // The same for the bytes of one image file that did not come in a form (a cover fetched from
    // an outside catalogue).
    Result<std::string> storeImage(UserId userId, std::string_view data, ImageKind kind);

private:
    std::filesystem::path m_uploadsDir;
    Database& m_database;
    const Clock& m_clock;
    ServiceLimits m_limits;
    WriteAllowance m_allowance;
};

} // namespace kavrel::server
