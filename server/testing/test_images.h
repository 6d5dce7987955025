#pragma once

// Images made for tests and benchmarks, with libvips (the caller links it).

#include <vips/vips.h>

#include <stdexcept>
#include <string>

namespace kavrel::server::testing {

// A lossless WebP of one colour: under a kilobyte that decodes to `width` x `height` pixels. Starts libvips in the
// calling process if it has not been started.
inline std::string plainWebp(int width, int height) {
    if (VIPS_INIT("kavrel-test-images") != 0)
        throw std::runtime_error("libvips did not start");
    VipsImage* black = nullptr;
    void* bytes = nullptr;
    std::size_t size = 0;
    if (vips_black(&black, width, height, "bands", 3, nullptr) != 0)
        throw std::runtime_error("vips_black failed");
    const int saved = vips_webpsave_buffer(black, &bytes, &size, "lossless", TRUE, nullptr);
    g_object_unref(black);
    if (saved != 0)
        throw std::runtime_error("vips_webpsave_buffer failed");
    std::string webp(static_cast<const char*>(bytes), size);
    g_free(bytes);
    return webp;
}

}
