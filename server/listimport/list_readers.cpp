#include "server/listimport/list_readers.h"

#include "common/text_rules.h"
#include "server/listimport/entry_fields.h"

#include <zlib.h>

#include <array>

namespace kavrel::server {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The inflated content of a gzip file (its members one after another), or nothing when it is damaged; sets
// `tooLarge` and stops once the content would pass kMaxInflatedImportBytes.
std::optional<std::string> inflatedGzip(std::string_view file, bool& tooLarge) {
    z_stream stream{};
    // 16 + MAX_WBITS: a gzip header and trailer around the deflate data.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    std::string content;
    std::array<char, 64 * 1024> chunk{};
    // zlib's interface is C: it takes the input as a non-const pointer but does not write through it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data()));
    stream.avail_in = static_cast<uInt>(file.size());
    int status = Z_OK;
    while (true) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            break;
        const std::size_t produced = chunk.size() - stream.avail_out;
        if (content.size() + produced > kMaxInflatedImportBytes) {
            tooLarge = true;
            break;
        }
        content.append(chunk.data(), produced);
        if (status == Z_STREAM_END) {
            if (stream.avail_in == 0)
                break;
            // Another member follows.
            if (inflateReset(&stream) != Z_OK)
                break;
            status = Z_OK;
        } else if (status == Z_BUF_ERROR || (stream.avail_in == 0 && produced == 0)) {
            // No progress is possible: the input ended inside a member.
            break;
        }
    }
    inflateEnd(&stream);
    if (tooLarge || status != Z_STREAM_END)
        return std::nullopt;
    return content;
}

// The refusal of the first line that is not UTF-8, if any.
std::optional<ImportRefusal> invalidUtf8Line(std::string_view content) {
    if (isValidUtf8(content))
        return std::nullopt;
    std::size_t lineNumber = 1;
    while (true) {
        const std::size_t end = content.find('\n');
        if (!isValidUtf8(content.substr(0, end)))
            return listimport::refusalAt(listimport::kPlaceLine, lineNumber, "Kein gültiges UTF-8");
        if (end == std::string_view::npos)
            return std::nullopt;
        content.remove_prefix(end + 1);
        ++lineNumber;
    }
}

} // namespace

std::string_view importedTypeName(ImportedType type) {
    for (const auto& entry : kImportedTypeNames)
        if (entry.type == type)
            return entry.name;
    return {};
}

ImportedList readImportedList(std::string_view file) {
    if (file.size() > kMaxImportBytes)
        return ImportRefusal{0, kTextImportTooLarge};
    std::string inflated;
    if (file.size() >= 2 && static_cast<unsigned char>(file[0]) == 0x1F
        && static_cast<unsigned char>(file[1]) == 0x8B) {
        bool tooLarge = false;
        auto content = inflatedGzip(file, tooLarge);
        if (!content)
            return ImportRefusal{0, tooLarge ? kTextImportInflatedTooLarge : kTextImportBadGzip};
        inflated = std::move(*content);
        file = inflated;
    }
    if (auto refusal = invalidUtf8Line(file))
        return *refusal;
    std::string_view start = file;
    if (start.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark)
        start.remove_prefix(kUtf8ByteOrderMark.size());
    const std::size_t first = start.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return ImportRefusal{0, kTextImportEmpty};
    if (start[first] == '<')
        return readMyAnimeListXml(file);
    if (start[first] == '{')
        return readKavrelJson(start);
    return readCsvList(file);
}

} // namespace kavrel::server
