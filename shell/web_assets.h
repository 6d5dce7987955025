#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kavrel {

// One interface file carried in the program, Brotli-compressed.
struct EmbeddedFile {
    const char* path;
    const char* mimeType;
    const unsigned char* data;
    std::size_t size;
    std::size_t originalSize;
};

extern const EmbeddedFile kEmbeddedWebFiles[];
extern const std::size_t kEmbeddedWebFileCount;

struct WebAsset {
    std::string mimeType;
    std::string content;
};

// The decompressed interface file at `path` ("index.html", "style.css", "runtime.js"), or none.
std::optional<WebAsset> webAsset(std::string_view path);

}
