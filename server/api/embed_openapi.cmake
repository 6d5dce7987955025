# Writes OUTPUT, a C++ file holding the API description INPUT (openapi.json) as text.
# Run as: cmake -DINPUT=... -DOUTPUT=... -P embed_openapi.cmake

cmake_minimum_required(VERSION 3.25)

file(READ "${INPUT}" document)
# A document that is not JSON, or lacks its version, fails the build rather than the first request.
string(JSON version ERROR_VARIABLE problem GET "${document}" openapi)
if(problem)
    message(FATAL_ERROR "${INPUT} is not an OpenAPI document: ${problem}")
endif()

file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")

set(content "// Generated from server/api/openapi.json by embed_openapi.cmake; do not edit.
#include \"server/api/openapi_routes.h\"

namespace kavrel::server {

namespace {

const unsigned char kDocument[] = {${bytes}0x00};

} // namespace

std::string_view openApiDocument() {
    return {reinterpret_cast<const char*>(kDocument), sizeof kDocument - 1};
}

} // namespace kavrel::server
")

file(WRITE "${OUTPUT}.new" "${content}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
