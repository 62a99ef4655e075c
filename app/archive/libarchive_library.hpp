// libarchive, opened at the first archive of the streaming road (RAR, 7z, tar, …) rather than linked: it and
// what it brings (libxml2, nettle, ACLs, LZ4) stay out of every start that reads none (a no-change scan, a
// ZIP-only library, a thumbnail of a CBZ).
#pragma once
#include <archive.h>
#include <archive_entry.h>

namespace pln {

// The entry points the streaming road and the ZIP road's fallbacks use.
struct LibArchive {
  decltype(&archive_read_new) read_new = nullptr;
  decltype(&archive_read_free) read_free = nullptr;
  decltype(&archive_read_support_format_tar) support_tar = nullptr;
  decltype(&archive_read_support_format_rar) support_rar = nullptr;
  decltype(&archive_read_support_format_rar5) support_rar5 = nullptr;
  decltype(&archive_read_support_format_7zip) support_7zip = nullptr;
  decltype(&archive_read_support_format_lha) support_lha = nullptr;
  decltype(&archive_read_support_format_cab) support_cab = nullptr;
  decltype(&archive_read_support_format_iso9660) support_iso9660 = nullptr;
  decltype(&archive_read_support_format_cpio) support_cpio = nullptr;
  decltype(&archive_read_support_format_xar) support_xar = nullptr;
  decltype(&archive_read_support_format_zip_streamable) support_zip_streamable = nullptr;
  decltype(&archive_read_support_filter_gzip) filter_gzip = nullptr;
  decltype(&archive_read_support_filter_bzip2) filter_bzip2 = nullptr;
  decltype(&archive_read_support_filter_compress) filter_compress = nullptr;
  decltype(&archive_read_support_filter_xz) filter_xz = nullptr;
  decltype(&archive_read_support_filter_lzma) filter_lzma = nullptr;
  decltype(&archive_read_support_filter_lzip) filter_lzip = nullptr;
  decltype(&archive_read_support_filter_zstd) filter_zstd = nullptr;
  decltype(&archive_read_open_fd) open_fd = nullptr;
  decltype(&archive_read_open_memory) open_memory = nullptr;
  decltype(&archive_read_next_header) next_header = nullptr;
  decltype(&archive_read_data) read_data = nullptr;
  decltype(&archive_read_data_skip) data_skip = nullptr;
  decltype(&archive_read_data_block) data_block = nullptr;
  decltype(&archive_entry_pathname_utf8) entry_pathname_utf8 = nullptr;
  decltype(&archive_entry_pathname) entry_pathname = nullptr;
  decltype(&archive_entry_size_is_set) entry_size_is_set = nullptr;
  decltype(&archive_entry_size) entry_size = nullptr;
  decltype(&archive_entry_filetype) entry_filetype = nullptr;
  decltype(&archive_entry_hardlink) entry_hardlink = nullptr;
  decltype(&archive_entry_is_encrypted) entry_is_encrypted = nullptr;
  decltype(&archive_entry_symlink_utf8) entry_symlink_utf8 = nullptr;
  decltype(&archive_entry_symlink) entry_symlink = nullptr;
  decltype(&archive_entry_perm) entry_perm = nullptr;
};

// None when the library or one of its entry points is missing: then no archive of the streaming road opens.
const LibArchive* libarchive();

}  // namespace pln
