# What the fuzz projects of this folder and of the thumbnailer share, built with clang 16: the sanitizer and
# fuzzer options, and the archive roads as the library fuzz_roads.
set(roads_app ${CMAKE_CURRENT_LIST_DIR}/../..)

# libstdc++ offers std::expected only past a concepts level that clang 16 does not announce, though it
# implements what std::expected needs (clang 14 does not).
add_compile_options(-g -O1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
  -Wno-builtin-macro-redefined -U__cpp_concepts -D__cpp_concepts=202002L)
add_link_options(-fsanitize=address,undefined)

find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
include(${roads_app}/archive/archive_deps.cmake)

add_library(fuzz_roads STATIC
  ${roads_app}/archive/kind.cpp ${roads_app}/archive/image_name.cpp ${roads_app}/archive/zip.cpp
  ${roads_app}/archive/zip_methods.cpp ${roads_app}/archive/zip_central.cpp ${roads_app}/archive/zip_name_repair.cpp
  ${roads_app}/archive/zip_writer.cpp ${roads_app}/archive/stream.cpp ${roads_app}/archive/deflate64.cpp
  ${roads_app}/archive/libarchive_library.cpp ${roads_app}/platform/loaded_library.cpp
  ${roads_app}/core/utf8.cpp ${roads_app}/core/unicode_space.cpp ${roads_app}/platform/read_file.cpp ${roads_app}/platform/utf8_locale.cpp
  ${roads_app}/platform/file_facts.cpp ${roads_app}/platform/os_error.cpp ${roads_app}/platform/unique_fd.cpp
  ${roads_app}/platform/new_file.cpp ${roads_app}/platform/sync_file.cpp)
target_include_directories(fuzz_roads PUBLIC ${roads_app})
target_include_directories(fuzz_roads PRIVATE ${LIBARCHIVE_INCLUDE_DIRS})
target_compile_definitions(fuzz_roads PRIVATE PAGELIN_LIBARCHIVE_LIBRARY="${PAGELIN_LIBARCHIVE_SONAME}"
  PAGELIN_MODULE_DIR="${CMAKE_BINARY_DIR}")
target_link_libraries(fuzz_roads PUBLIC PkgConfig::LIBZIP PkgConfig::LIBZSTD PkgConfig::LIBDEFLATE ZLIB::ZLIB
  BZip2::BZip2 LibLZMA::LibLZMA fmt::fmt ${CMAKE_DL_LIBS})
