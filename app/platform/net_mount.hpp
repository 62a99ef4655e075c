// Connecting network shares (SMB and WebDAV) through GIO: the desktop's virtual file system asks the
// user for a password with its own prompt and may keep it in the keyring; we never see or store one.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct _GMountOperation;
struct _GMainContext;

namespace pln {

enum class ShareProtocol { Smb, Dav, Davs };

// A share address that has been checked; every text is plain (not percent-encoded).
struct ShareAddress {
  ShareProtocol protocol = ShareProtocol::Smb;
  std::string server;  // lower-case host name
  std::optional<std::uint16_t> port;
  std::string path;  // share and folders joined by "/", no leading or trailing "/"
  std::optional<std::string> user;
};

// The address as a URI (smb://, dav://, davs://), built with GLib so every part is percent-encoded.
std::string share_uri(const ShareAddress& address);

struct MountOutcome {
  enum class Kind { Mounted, Cancelled, Failed };
  Kind kind = Kind::Failed;
  std::string path;  // Mounted: the share's folder on the local file system
  int code = 0;      // Failed: the system's error code
};

class Mounter {
 public:
  virtual ~Mounter() = default;
  // Blocks until the share is connected, the user closed the prompt or connecting failed.
  virtual MountOutcome mount(const ShareAddress& address) = 0;
};

struct GioMounterOptions {
  // A new mount operation (a new reference) per mount, made on the thread of `context`; the window hands
  // in one that shows the desktop's sign-in prompt. Without one nobody is asked: a guest share without a user name is
  // connected as a guest, and a share that needs a password ends as cancelled.
  std::function<_GMountOperation*()> make_operation;
  // The main context the operation's questions are asked on (the window's); without one the mount runs
  // on a private context of the calling thread.
  _GMainContext* context = nullptr;
};

std::shared_ptr<Mounter> make_gio_mounter(GioMounterOptions options = {});

}  // namespace pln
