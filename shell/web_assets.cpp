/*
 * Finds an embedded file by exact path in a linear search and unpacks it whole into memory.
 */
#include "shell/web_assets.h"

#include <brotli/decode.h>

namespace kavrel {

std::optional<WebAsset> webAsset(std::string_view path) {
    for (std::size_t index = 0; index < kEmbeddedWebFileCount; ++index) {
        const EmbeddedFile& file = kEmbeddedWebFiles[index];
        if (path != file.path)
            continue;
        WebAsset asset{file.mimeType, std::string(file.originalSize, '\0')};
        // Passed in as the buffer's capacity and set to the bytes written, so output shorter than
        // originalSize also gives none.
        std::size_t decodedSize = asset.content.size();
        if (BrotliDecoderDecompress(file.size, file.data, &decodedSize, reinterpret_cast<std::uint8_t*>(asset.content.data()))
                != BROTLI_DECODER_RESULT_SUCCESS
            || decodedSize != file.originalSize)
            return std::nullopt;
        return asset;
    }
    return std::nullopt;
}

}
