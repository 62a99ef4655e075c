// The library guard: commands that rewrite or delete files the user did not pick from a dialog (page
// edits, duplicate deletion, flow steps) act only on files lying inside the library roots the back end was
// last given, so a confused or hostile caller cannot reach the rest of the disk.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/held_folder.hpp"

namespace pln {

class App;

// The absolute, NUL-free roots that resolve, as canonical paths; the others are dropped, and so are "/"
// and the home folder itself: a library that is the whole disk or the whole home guards nothing.
std::vector<std::filesystem::path> canonical_roots(const std::vector<std::string>& roots);

// Remembers the roots of the library (watch_library, or pagelin-cli --library).
void set_library_roots(App& app, const std::vector<std::string>& roots);
// The roots last remembered, canonical; empty when none were given. Fails when the state is poisoned.
Result<std::vector<std::filesystem::path>> library_roots(App& app);

// The roots for a command that writes, moves or deletes: `refusal` when no library is known.
Result<std::vector<std::filesystem::path>> guard_roots(App& app, const std::string& refusal);

// The canonical folder named by `passed` (an absolute path, links followed) when it lies strictly below
// one of the canonical `roots` by whole components; none otherwise.
std::optional<std::filesystem::path> guarded_folder(const std::string& passed,
                                                    const std::vector<std::filesystem::path>& roots);

// The same folder held open (platform/held_folder.hpp) for the writes that follow: checked, then reached from
// "/" without following links, so a swap for a link since the check fails here and one after it is never
// followed. Its path() is `passed`; none when it lies outside or can't be opened.
std::optional<HeldFolder> hold_guarded_folder(const std::string& passed,
                                              const std::vector<std::filesystem::path>& roots);

// For a command that writes into or beside the folder `series`: the canonical folder when it lies inside
// the library and every one of `outputs` (which need not exist yet) resolves inside it too; otherwise
// "Refusing to write outside your library: <series>".
Result<std::filesystem::path> guard_written(const std::vector<std::filesystem::path>& roots, const std::string& series,
                                            const std::vector<std::filesystem::path>& outputs = {});
// The same with the roots the back end was last given.
Result<std::filesystem::path> guard_written(App& app, const std::string& series,
                                            const std::vector<std::filesystem::path>& outputs = {});
// The same, the series folder then held open (hold_guarded_folder) for the writes that follow.
Result<HeldFolder> hold_written(App& app, const std::string& series,
                                const std::vector<std::filesystem::path>& outputs = {});

// The canonical path of a regular file named by `passed` (an absolute path; not itself a symbolic link)
// that lies strictly below one of the canonical `roots` by whole components; none otherwise.
std::optional<std::filesystem::path> guarded_file(const std::string& passed,
                                                  const std::vector<std::filesystem::path>& roots);

// Whether `path` exists (a link counts as itself) and its canonical path lies strictly below one of the
// canonical `roots` by whole components. A root itself is not inside.
bool inside_library(const std::vector<std::filesystem::path>& roots, const std::filesystem::path& path);

// `path` with every link on the way resolved (the last component included; components that do not exist
// yet are taken as written, and a ".." among them resolves to nothing) lies strictly inside `folder`
// resolved the same way. False for the folder itself, an empty path or a NUL byte.
bool resolved_inside(const std::filesystem::path& path, const std::filesystem::path& folder);
// The same, the folder itself included.
bool resolved_within(const std::filesystem::path& path, const std::filesystem::path& folder);
// `resolved_inside` against every root: whether a path that may not exist yet would lie inside the library.
bool resolves_inside_library(const std::vector<std::filesystem::path>& roots, const std::filesystem::path& path);

}  // namespace pln
