#include "shell/window/dialogs.hpp"

#include <filesystem>

namespace pln {

namespace fs = std::filesystem;

namespace {

// The folder the last accepted choice was in (window thread only): the next dialog opens there.
std::string& last_folder() {
  static std::string folder;
  return folder;
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

// What a path typed into the dialog names: "~" is the home folder, a relative path is taken from the
// folder shown.
fs::path typed_path(std::string text, GtkFileChooser* chooser) {
  if (text == "~" || text.starts_with("~/")) return fs::path(g_get_home_dir()) / text.substr(text.size() > 1 ? 2 : 1);
  fs::path p(text);
  if (p.is_absolute()) return p;
  gchar* shown = gtk_file_chooser_get_current_folder(chooser);
  fs::path base = shown ? fs::path(shown) : fs::path(g_get_home_dir());
  g_free(shown);
  return base / p;
}

struct TypedChoice {
  GtkFileChooser* chooser = nullptr;
  std::optional<std::string> folder;
};

// Enter in the dialog's path entry chooses the folder typed there, rather than stepping into it (or into
// whatever the completion then offers). The completion GTK appends is selected text: it is left out.
gboolean on_key(GtkWidget* dialog, GdkEventKey* event, gpointer data) {
  if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter) return FALSE;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
  if (!focus || !GTK_IS_ENTRY(focus)) return FALSE;
  std::string text = gtk_entry_get_text(GTK_ENTRY(focus));
  gint start = 0, end = 0;
  if (gtk_editable_get_selection_bounds(GTK_EDITABLE(focus), &start, &end) && end == g_utf8_strlen(text.c_str(), -1))
    text.resize(std::size_t(g_utf8_offset_to_pointer(text.c_str(), start) - text.c_str()));
  if (text.empty()) return FALSE;
  auto* choice = static_cast<TypedChoice*>(data);
  fs::path p = typed_path(text, choice->chooser);
  if (!is_folder(p)) return FALSE;  // GTK says what is wrong with it
  std::error_code ec;
  auto canonical = fs::canonical(p, ec);
  choice->folder = (ec ? p : canonical).string();
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  return TRUE;
}

}  // namespace

Result<std::optional<std::vector<std::string>>> run_file_dialog(GtkWindow* parent, const FileDialogRequest& r) {
  const GtkFileChooserAction action =
      r.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = r.title ? r.title->c_str() : (r.directory ? "Select Folder" : "Open File");
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title, parent, action, "_Cancel", GTK_RESPONSE_CANCEL, "_Open",
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  if (!dialog) return fail("The file dialog cannot be opened.");
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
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

  // Where it opens: the path asked for, else the last folder used, else the home folder (never the empty
  // "Recent" list, where nothing can be chosen).
  bool placed = false;
  if (r.default_path && !r.default_path->empty()) {
    std::error_code ec;
    fs::path p(*r.default_path);
    if (is_folder(p)) {
      placed = gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else if (fs::exists(p, ec)) {
      placed = gtk_file_chooser_set_filename(chooser, p.c_str());
    } else if (is_folder(p.parent_path())) {
      placed = gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    }
  }
  if (!placed) {
    const std::string& last = last_folder();
    gtk_file_chooser_set_current_folder(chooser, is_folder(last) ? last.c_str() : g_get_home_dir());
  }

  TypedChoice typed{chooser, std::nullopt};
  if (r.directory) g_signal_connect(dialog, "key-press-event", G_CALLBACK(on_key), &typed);

  std::optional<std::vector<std::string>> chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    chosen.emplace();
    if (typed.folder) {
      chosen->push_back(*typed.folder);
    } else {
      GSList* files = gtk_file_chooser_get_filenames(chooser);
      for (GSList* it = files; it; it = it->next) {
        chosen->emplace_back(static_cast<char*>(it->data));
        g_free(it->data);
      }
      g_slist_free(files);
    }
    if (!chosen->empty()) last_folder() = fs::path(chosen->front()).parent_path().string();
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

}  // namespace pln
