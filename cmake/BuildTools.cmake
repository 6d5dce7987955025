# Faster builds with the tools the machine has; nothing here changes what is built.
#
# ccache keeps compiled objects across build folders and fresh checkouts (paths below the source folder
# are hashed relative to it; the cache lives in ~/.cache/ccache). KAVREL_CCACHE=OFF turns it off.
option(KAVREL_CCACHE "Compile through ccache when it is installed" ON)
find_program(KAVREL_CCACHE_PROGRAM ccache)
if(KAVREL_CCACHE AND KAVREL_CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_CXX_COMPILER_LAUNCHER
        ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${KAVREL_CCACHE_PROGRAM})
endif()

# mold links the large test executables in a fraction of the time of the default linker.
find_program(KAVREL_MOLD mold)
if(KAVREL_MOLD AND ((CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12.1)
                    OR CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    add_link_options(-fuse-ld=mold)
endif()
