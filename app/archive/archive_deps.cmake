# The libraries behind the archive readers; shared by the area and its fuzz project.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(LIBZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(LibLZMA REQUIRED)
# libarchive is opened at first use rather than linked (archive/libarchive_library.hpp): only its headers are
# compiled in, and its packaged major version is the one asked for.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/soname.cmake)
find_library(PAGELIN_LIBARCHIVE_FILE archive HINTS ${LIBARCHIVE_LIBRARY_DIRS} REQUIRED)
pagelin_soname(PAGELIN_LIBARCHIVE_SONAME ${PAGELIN_LIBARCHIVE_FILE})
