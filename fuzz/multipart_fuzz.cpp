// libFuzzer target of the multipart/form-data reader. The input's first line is the Content-Type
// header, the rest the body. Besides crashes and sanitizer reports it stops on parts whose data
// lies outside the body or that break the reader's bounds.

#include "server/uploads/multipart.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto lineEnd = input.find('\n');
    const auto contentType = input.substr(0, lineEnd);
    const auto body = lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);

    const auto parsed = kavrel::server::parseMultipart(contentType, body);
    if (const auto* parts = std::get_if<std::vector<kavrel::server::MultipartPart>>(&parsed)) {
        if (parts->size() > kavrel::server::kMaxMultipartParts)
            std::abort();
        for (const auto& part : *parts) {
            if (part.name.empty() || part.data.data() < body.data()
                || part.data.data() + part.data.size() > body.data() + body.size())
                std::abort();
        }
    }
    return 0;
}
