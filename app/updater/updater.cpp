#include "updater/updater.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <random>

#include "platform/file_facts.hpp"
#include "platform/system.hpp"
#include "updater/minisign.hpp"
#include "updater/version.hpp"

#ifndef PAGELIN_UPDATE_MANIFEST_URL
#error "PAGELIN_UPDATE_MANIFEST_URL is a build setting"
#endif
#ifndef PAGELIN_UPDATE_PUBLIC_KEY
#error "PAGELIN_UPDATE_PUBLIC_KEY is a build setting"
#endif

namespace pln {

namespace fs = std::filesystem;

namespace {

// The download's own name, ending in the archive's extension so its kind is known when unpacked.
fs::path temporary_download(const fs::path& folder, const std::string& file) {
  std::random_device rd;
  return folder / fmt::format(".pagelin-update-{:08x}-{}", rd(), file);
}

struct RemoveOnExit {
  fs::path path;
  ~RemoveOnExit() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

// The version the signature vouches for must be the manifest's and newer than the running one: an old,
// validly signed release offered under a higher number is refused. Checked on the signature that is then
// verified with the archive, so the words are the signer's.
Status check_signed_version(const UpdateManifest& manifest, const MinisignSignature& signature,
                            std::string_view current) {
  auto signed_version = signed_release_version(signature.trusted_comment);
  if (!signed_version) return fail("The update's signature does not name its version — it was refused.");
  auto a = parse_release_version(*signed_version), b = parse_release_version(manifest.version);
  if (!b || compare_release_versions(*a, *b) != 0)
    return fail(fmt::format("The update's signature is for version {}, not {} — it was refused.", *signed_version,
                            manifest.version));
  if (!is_newer_release(*signed_version, current))
    return fail(fmt::format("The update's version {} is not newer than this one ({}) — it was refused.",
                            *signed_version, current));
  return {};
}

// The file the signature names binds it to its platform: it must be the download's, and a release for this
// platform, so another platform's release, validly signed, is neither offered nor staged here.
Status check_signed_file(const UpdateManifest& manifest, const MinisignSignature& signature, std::string_view target) {
  auto file = signed_release_file(signature.trusted_comment);
  if (!file) return fail("The update's signature does not name its file — it was refused.");
  if (*file != manifest.file)
    return fail(fmt::format("The update's signature is for {}, not {} — it was refused.", *file, manifest.file));
  if (!release_file_for(*file, target))
    return fail(fmt::format("The update's signature is for {}, not a {} release — it was refused.", *file, target));
  return {};
}

}  // namespace

UpdaterConfig build_updater_config() {
  UpdaterConfig c;
  c.manifest_url = PAGELIN_UPDATE_MANIFEST_URL;
  c.public_key = PAGELIN_UPDATE_PUBLIC_KEY;
  c.current_version = PAGELIN_VERSION;
  c.layout = running_install_layout();
  c.can_write = user_can_write;
  if (auto cache = resolve_user_folders().cache) c.download_folder = *cache / "updates";
  return c;
}

Result<std::optional<AvailableUpdate>> check_for_update(const UpdaterConfig& config) {
  if (config.manifest_url.empty() || config.public_key.empty())
    return fail("This build of Pagelin has no update address.");
  FetchOptions options;
  options.ca_file = config.ca_file;
  options.max_bytes = config.max_manifest_bytes;
  auto text = TRY(fetch_https(config.manifest_url, options));
  auto manifest = TRY(parse_update_manifest(text, config.target));
  if (!is_newer_release(manifest.version, config.current_version)) return std::nullopt;
  // Not offered when its signature names another release; the download checks it again, verified.
  auto signature = TRY(parse_minisign_signature(manifest.signature));
  TRY(check_signed_version(manifest, signature, config.current_version));
  TRY(check_signed_file(manifest, signature, config.target));
  return AvailableUpdate{std::move(manifest), config.current_version};
}

Status download_and_stage(const UpdaterConfig& config, const AvailableUpdate& update, const UpdateProgress& progress) {
  // Everything that can be refused without the network is refused first.
  TRY(check_installable(config.layout, config.can_write));
  auto key = TRY(parse_minisign_key(config.public_key));
  auto signature = TRY(parse_minisign_signature(update.manifest.signature));
  TRY(check_signed_version(update.manifest, signature, config.current_version));
  TRY(check_signed_file(update.manifest, signature, config.target));
  if (!is_https_url(update.manifest.url)) return fail("The update's download address is not HTTPS — it was refused.");
  // The program's own cache folder, private to the user: nobody else can place or watch the download.
  std::error_code ec;
  if (config.download_folder.empty() || (fs::create_directories(config.download_folder, ec), ec) ||
      (fs::permissions(config.download_folder, fs::perms::owner_all, ec), ec))
    return fail("The update could not be written to disk.");

  RemoveOnExit download{temporary_download(config.download_folder, update.manifest.file)};
  FetchOptions options;
  options.ca_file = config.ca_file;
  options.max_bytes = config.max_archive_bytes;
  options.total = std::chrono::milliseconds(0);
  DownloadEvents events{
      [&](std::optional<std::uint64_t> total) {
        progress({{"event", "Started"}, {"data", {{"contentLength", total ? Json(*total) : Json(nullptr)}}}});
      },
      [&](std::uint64_t chunk) {
        progress({{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
      },
  };
  TRY(download_https(update.manifest.url, download.path, options, events));
  progress({{"event", "Finished"}});
  TRY(verify_minisign(download.path, key, signature));
  TRY(stage_update(download.path, config.layout));
  return {};
}

}  // namespace pln
