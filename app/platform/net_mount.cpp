#include "platform/net_mount.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>

namespace pln {
namespace {

template <class T>
struct Unref {
  void operator()(T* p) const { g_object_unref(p); }
};
template <class T>
using Ref = std::unique_ptr<T, Unref<T>>;

struct GFree {
  void operator()(char* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFree>;

const char* scheme_of(ShareProtocol p) {
  switch (p) {
    case ShareProtocol::Smb: return "smb";
    case ShareProtocol::Dav: return "dav";
    case ShareProtocol::Davs: return "davs";
  }
  return "smb";
}

// With nobody to ask: a share open to guests is connected as a guest when no user name was given; any
// other password question, and every other question, is declined, so the mount ends as cancelled instead
// of waiting for an answer that never comes.
GMountOperation* silent_operation(bool guest_allowed) {
  GMountOperation* op = g_mount_operation_new();
  g_signal_connect(op, "ask-password",
                   G_CALLBACK(+[](GMountOperation* o, char*, char*, char*, GAskPasswordFlags flags, gpointer guest) {
                     bool first = !g_object_get_data(G_OBJECT(o), "pagelin-asked");
                     g_object_set_data(G_OBJECT(o), "pagelin-asked", o);
                     if (guest && first && (flags & G_ASK_PASSWORD_ANONYMOUS_SUPPORTED)) {
                       g_mount_operation_set_anonymous(o, TRUE);
                       g_mount_operation_reply(o, G_MOUNT_OPERATION_HANDLED);
                     } else {
                       g_mount_operation_reply(o, G_MOUNT_OPERATION_ABORTED);
                     }
                   }),
                   guest_allowed ? op : nullptr);
  g_signal_connect(op, "ask-question", G_CALLBACK(+[](GMountOperation* o, char*, char**, gpointer) {
                     g_mount_operation_reply(o, G_MOUNT_OPERATION_ABORTED);
                   }),
                   nullptr);
  return op;
}

// One mount, started and finished on the thread that runs its main context: the mount operation (with
// any dialog it shows) lives there too.
struct MountJob {
  GFile* file;
  const std::function<GMountOperation*()>& make_operation;
  bool guest_allowed;
  GMainContext* context;  // pushed as thread default while the mount starts; null when already current
  GMountOperation* operation = nullptr;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  GError* error = nullptr;
};

void on_mounted(GObject* source, GAsyncResult* result, gpointer data) {
  auto* job = static_cast<MountJob*>(data);
  GError* error = nullptr;
  g_file_mount_enclosing_volume_finish(G_FILE(source), result, &error);
  g_clear_object(&job->operation);
  std::lock_guard l(job->mutex);
  job->error = error;
  job->done = true;
  job->finished.notify_all();
}

gboolean start_mount(gpointer data) {
  auto* job = static_cast<MountJob*>(data);
  job->operation = job->make_operation ? job->make_operation() : silent_operation(job->guest_allowed);
  if (job->context) g_main_context_push_thread_default(job->context);
  g_file_mount_enclosing_volume(job->file, G_MOUNT_MOUNT_NONE, job->operation, nullptr, on_mounted, job);
  if (job->context) g_main_context_pop_thread_default(job->context);
  return G_SOURCE_REMOVE;
}

class GioMounter final : public Mounter {
 public:
  explicit GioMounter(GioMounterOptions options) : options_(std::move(options)) {}

  MountOutcome mount(const ShareAddress& address) override {
    Ref<GFile> file(g_file_new_for_uri(share_uri(address).c_str()));
    MountJob job{file.get(), options_.make_operation, !address.user, options_.context};
    if (options_.context) {
      g_main_context_invoke(options_.context, start_mount, &job);
      std::unique_lock l(job.mutex);
      job.finished.wait(l, [&] { return job.done; });
    } else {
      GMainContext* own = g_main_context_new();
      g_main_context_push_thread_default(own);
      job.context = nullptr;
      start_mount(&job);
      while (!job.done) g_main_context_iteration(own, TRUE);
      g_main_context_pop_thread_default(own);
      g_main_context_unref(own);
    }
    return outcome(file.get(), job.error);
  }

 private:
  static MountOutcome outcome(GFile* file, GError* error) {
    std::unique_ptr<GError, decltype(&g_error_free)> owned(error, &g_error_free);
    if (error && error->domain == G_IO_ERROR &&
        (error->code == G_IO_ERROR_FAILED_HANDLED || error->code == G_IO_ERROR_CANCELLED))
      return {MountOutcome::Kind::Cancelled};
    // Already connected (perhaps under another user name) is as good as connecting now.
    if (error && !(error->domain == G_IO_ERROR && error->code == G_IO_ERROR_ALREADY_MOUNTED))
      return {MountOutcome::Kind::Failed, {}, error->code};
    GString_ path(g_file_get_path(file));  // the share's folder under the gvfs FUSE mount
    if (!path) return {MountOutcome::Kind::Failed, {}, G_IO_ERROR_NOT_SUPPORTED};
    return {MountOutcome::Kind::Mounted, path.get()};
  }

  GioMounterOptions options_;
};

}  // namespace

std::string share_uri(const ShareAddress& a) {
  std::string path = a.path.empty() ? std::string() : "/" + a.path;
  GString_ uri(g_uri_join_with_user(G_URI_FLAGS_NONE, scheme_of(a.protocol), a.user ? a.user->c_str() : nullptr,
                                    nullptr, nullptr, a.server.c_str(), a.port ? int(*a.port) : -1, path.c_str(),
                                    nullptr, nullptr));
  return uri ? std::string(uri.get()) : std::string();
}

std::shared_ptr<Mounter> make_gio_mounter(GioMounterOptions options) {
  return std::make_shared<GioMounter>(std::move(options));
}

}  // namespace pln
