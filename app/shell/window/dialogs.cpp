#include "shell/window/dialogs.hpp"

#include <filesystem>

namespace pln {

namespace fs = std::filesystem;

Result<std::optional<std::vector<std::string>>> run_file_dialog(GtkWindow* parent, const FileDialogRequest& r) {
  const GtkFileChooserAction action =
      r.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = r.title ? r.title->c_str() : (r.directory ? "Select Folder" : "Open File");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title, parent, action, nullptr, nullptr);
  if (!dialog) return fail("The file dialog cannot be opened.");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, r.multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);

  for (const auto& f : r.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      // Extensions match whatever their letters' case.
      std::string pattern = "*.";
      for (char c : ext) {
        if (g_ascii_isalpha(c))
          pattern += {'[', g_ascii_tolower(c), g_ascii_toupper(c), ']'};
        else if (c == '*' || c == '?' || c == '[' || c == ']')
          pattern += {'[', c, ']'};
        else
          pattern += c;
      }
      if (ext == "*") pattern = "*";
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }

  if (r.default_path && !r.default_path->empty()) {
    std::error_code ec;
    fs::path p(*r.default_path);
    if (fs::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else if (fs::exists(p, ec)) {
      gtk_file_chooser_set_filename(chooser, p.c_str());
    } else if (fs::is_directory(p.parent_path(), ec)) {
      gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    }
  }

  std::optional<std::vector<std::string>> chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    chosen.emplace();
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* it = files; it; it = it->next) {
      chosen->emplace_back(static_cast<char*>(it->data));
      g_free(it->data);
    }
    g_slist_free(files);
  }
  g_object_unref(dialog);
  return chosen;
}

}  // namespace pln
