# Writes OUTPUT, a C++ file holding every MIGRATIONS_DIR/NNNN_name.sql in version order.
# Run as: cmake -DMIGRATIONS_DIR=... -DOUTPUT=... -P embed_migrations.cmake

cmake_minimum_required(VERSION 3.25)

file(GLOB files "${MIGRATIONS_DIR}/*.sql")
list(SORT files)

set(arrays "")
set(entries "")
set(seen "")
set(index 0)
foreach(file IN LISTS files)
    get_filename_component(fileName "${file}" NAME)
    if(NOT fileName MATCHES "^([0-9]+)_([a-z0-9_]+)\\.sql$")
        message(FATAL_ERROR "migration files are named NNNN_name.sql: ${fileName}")
    endif()
    string(REGEX REPLACE "^0+([0-9])" "\\1" version "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    if(version IN_LIST seen)
        message(FATAL_ERROR "two migrations carry version ${version}")
    endif()
    list(APPEND seen ${version})
    file(READ "${file}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND arrays "const unsigned char kMigration${index}[] = {${bytes}0x00};\n")
    string(APPEND entries "    {${version}, \"${name}\", text(kMigration${index}, sizeof kMigration${index})},\n")
    math(EXPR index "${index} + 1")
endforeach()

if(index EQUAL 0)
    message(FATAL_ERROR "no migrations in ${MIGRATIONS_DIR}")
endif()

set(content "// Generated from server/db/migrations by embed_migrations.cmake; do not edit.
#include \"server/db/migrations.h\"

namespace kavrel::server {

namespace {

std::string_view text(const unsigned char* bytes, std::size_t sizeWithNul) {
    return {reinterpret_cast<const char*>(bytes), sizeWithNul - 1};
}

${arrays}
const Migration kMigrations[] = {
${entries}};

} // namespace

std::span<const Migration> embeddedMigrations() {
    return kMigrations;
}

} // namespace kavrel::server
")

file(WRITE "${OUTPUT}.new" "${content}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
