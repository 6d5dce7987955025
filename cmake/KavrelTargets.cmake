# Warnings are errors for our own code; third-party headers come in as system includes.
function(kavrel_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
        -Wcast-align -Woverloaded-virtual -Wformat=2
        -Wimplicit-fallthrough -Werror)
endfunction()

if(KAVREL_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        # clang's check of calls through mistyped function pointers cannot be compiled into coroutine templates
        # (the service's connection handling: "Cannot represent a difference across sections"); gcc has no such
        # check, every other one stays on.
        add_compile_options(-fno-sanitize=function)
    endif()
endif()

# kavrel_test(NAME name SOURCES ... LIBS ... [LABELS ...])
# A GoogleTest executable whose cases are registered with CTest one by one (in a sanitizer build: in shards).
# Label "unit" marks tests that also run under the sanitizers.
# With KAVREL_BUILD_TESTS off the executable is still declared (other rules refer to it) but left out
# of the default build and not registered with CTest.
function(kavrel_test)
    cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT KAVREL_BUILD_TESTS)
        add_executable(${T_NAME} EXCLUDE_FROM_ALL ${T_SOURCES})
        target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
        return()
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    kavrel_warnings(${T_NAME})
    # The tests' own code is optimised for a quick build (about half the time of -O2); the code under test
    # comes from the libraries it links and keeps the build type's flags.
    target_compile_options(${T_NAME} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Og>)
    # Test files share their heavy headers (GoogleTest, JSON, the view harness): compiled a few to a unit,
    # those are read and instantiated once per unit instead of once per file.
    set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    if("unit" IN_LIST T_LABELS)
        add_dependencies(kavrel_unit_tests ${T_NAME})
    endif()
    if(KAVREL_SANITIZE)
        # A sanitized process takes about 0.3 s to start and end, longer than most cases run: the executable
        # runs as a few processes that split its cases between them (GoogleTest's sharding), each case in
        # exactly one of them, instead of one process per case.
        # Without timings of an earlier run CTest starts the tests of highest cost first: the executables of
        # most files are the longest.
        list(LENGTH T_SOURCES cost)
        math(EXPR last_shard "${KAVREL_SANITIZE_SHARDS} - 1")
        foreach(shard RANGE ${last_shard})
            add_test(NAME ${T_NAME}/${shard} COMMAND ${T_NAME})
            set_tests_properties(${T_NAME}/${shard} PROPERTIES
                ENVIRONMENT "GTEST_TOTAL_SHARDS=${KAVREL_SANITIZE_SHARDS};GTEST_SHARD_INDEX=${shard}"
                LABELS "${T_LABELS}" COST ${cost})
        endforeach()
        return()
    endif()
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 TEST_LIST ${T_NAME}_TESTS)
    # Labels are set once the test list is known: a list of labels does not survive gtest_discover_tests'
    # PROPERTIES argument.
    if(T_LABELS)
        set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
        file(WRITE ${labels_file}
            "if(DEFINED ${T_NAME}_TESTS)\n"
            "    set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\n"
            "endif()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
    endif()
endfunction()
