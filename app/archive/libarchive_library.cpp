/*
 * Fills a table of function pointers with libarchive's entry points, looked up by symbol name at
 * run time. The streaming code makes its calls through this table instead of linking to the
 * library. new_archive tests the returned pointer before it creates a handle, and the code that
 * works on a handle relies on that test.
 */
#include "archive/libarchive_library.hpp"

#include "platform/loaded_library.hpp"

namespace pln {

const LibArchive* libarchive() {
  return bound_table<LibArchive>(PAGELIN_LIBARCHIVE_LIBRARY, [](LoadedLibrary& lib, LibArchive& a) {
    // The field's type comes from the library's header, but the symbol is plain text that the
    // compiler cannot compare with it. A wrong pair would compile and then call the wrong
    // function. A new entry point needs both a field in LibArchive and a line here, or the field
    // stays null.
    lib.bind(a.read_new, "archive_read_new");
    lib.bind(a.read_free, "archive_read_free");
    lib.bind(a.support_tar, "archive_read_support_format_tar");
    lib.bind(a.support_rar, "archive_read_support_format_rar");
    lib.bind(a.support_rar5, "archive_read_support_format_rar5");
    lib.bind(a.support_7zip, "archive_read_support_format_7zip");
    lib.bind(a.support_lha, "archive_read_support_format_lha");
    lib.bind(a.support_cab, "archive_read_support_format_cab");
    lib.bind(a.support_iso9660, "archive_read_support_format_iso9660");
    lib.bind(a.support_cpio, "archive_read_support_format_cpio");
    lib.bind(a.support_xar, "archive_read_support_format_xar");
    lib.bind(a.support_zip_streamable, "archive_read_support_format_zip_streamable");
    lib.bind(a.filter_gzip, "archive_read_support_filter_gzip");
    lib.bind(a.filter_bzip2, "archive_read_support_filter_bzip2");
    lib.bind(a.filter_compress, "archive_read_support_filter_compress");
    lib.bind(a.filter_xz, "archive_read_support_filter_xz");
    lib.bind(a.filter_lzma, "archive_read_support_filter_lzma");
    lib.bind(a.filter_lzip, "archive_read_support_filter_lzip");
    lib.bind(a.filter_zstd, "archive_read_support_filter_zstd");
    lib.bind(a.open_fd, "archive_read_open_fd");
    lib.bind(a.open_memory, "archive_read_open_memory");
    lib.bind(a.next_header, "archive_read_next_header");
    // The walker uses three ways through an entry's data: read_data copies into its buffer,
    // data_skip passes over, and data_block lets a skip count what it unpacks.
    lib.bind(a.read_data, "archive_read_data");
    lib.bind(a.data_skip, "archive_read_data_skip");
    lib.bind(a.data_block, "archive_read_data_block");
    lib.bind(a.entry_pathname_utf8, "archive_entry_pathname_utf8");
    lib.bind(a.entry_pathname, "archive_entry_pathname");
    lib.bind(a.entry_size_is_set, "archive_entry_size_is_set");
    lib.bind(a.entry_size, "archive_entry_size");
    lib.bind(a.entry_filetype, "archive_entry_filetype");
    lib.bind(a.entry_hardlink, "archive_entry_hardlink");
    lib.bind(a.entry_is_encrypted, "archive_entry_is_encrypted");
    lib.bind(a.entry_symlink_utf8, "archive_entry_symlink_utf8");
    lib.bind(a.entry_symlink, "archive_entry_symlink");
    lib.bind(a.entry_perm, "archive_entry_perm");
  });
}

}  // namespace pln
