# The Linux native operations: minisign verification, the update manifest, the updater and its tar unpacker,
# XDG autostart and the NativeShell that ties them together.
pkg_check_modules(KAVREL_SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(KAVREL_ARCHIVE REQUIRED IMPORTED_TARGET libarchive)

# The minisign public key that signs releases: base64 of its public-key file (or a bare key line).
set(KAVREL_UPDATE_PUBLIC_KEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOUVGRTkwNjVCNUUxNDdBMwpSV1NqUitHMVpaRCtuaWFoOUcxQno1WC8vY1BKV0VZTUQwdXFjUnhzYkkxMGsvRjlPUlZZSHB3QQo="
    CACHE STRING "Minisign public key of Kavrel releases")

add_library(kavrel_native STATIC
    ${CMAKE_CURRENT_LIST_DIR}/autostart.cpp
    ${CMAKE_CURRENT_LIST_DIR}/minisign.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_manifest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/updater.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tar_unpack.cpp)
target_include_directories(kavrel_native PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kavrel_native
    PUBLIC kavrel_service
    PRIVATE PkgConfig::KAVREL_SODIUM PkgConfig::KAVREL_ARCHIVE nlohmann_json::nlohmann_json)
kavrel_warnings(kavrel_native)

# The native shell of one client program, built for a version and the key its updates must be
# signed with. The program links the object library beside kavrel_native.
function(kavrel_native_shell target version public_key)
    add_library(${target} OBJECT ${PROJECT_SOURCE_DIR}/shell/linux_native_shell.cpp)
    target_link_libraries(${target} PUBLIC kavrel_native)
    target_compile_definitions(${target} PRIVATE KAVREL_VERSION="${version}" KAVREL_UPDATE_PUBLIC_KEY="${public_key}")
    kavrel_warnings(${target})
endfunction()
kavrel_native_shell(kavrel_native_shell "${PROJECT_VERSION}" "${KAVREL_UPDATE_PUBLIC_KEY}")

# Signs with Debian's minisign tool and serves updates from cpp-httplib on loopback.
find_program(KAVREL_MINISIGN minisign REQUIRED)
pkg_check_modules(KAVREL_NATIVE_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
kavrel_test(NAME kavrel_native_test
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/autostart_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux_native_shell_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/minisign_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/update_manifest_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/updater_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tar_unpack_test.cpp
    LIBS kavrel_native_shell kavrel_native PkgConfig::KAVREL_SODIUM PkgConfig::KAVREL_ARCHIVE PkgConfig::KAVREL_NATIVE_HTTPLIB
    LABELS unit)
target_compile_definitions(kavrel_native_test PRIVATE KAVREL_MINISIGN="${KAVREL_MINISIGN}")
