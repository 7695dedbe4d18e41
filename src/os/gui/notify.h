// Desktop notifications over the D-Bus session bus (org.freedesktop.Notifications)
// in place of tray balloons. A click on our notification is reported once.
#pragma once

#include <cstdint>
#include <string>

struct DBusConnection;

namespace lumeko::os {

class DesktopNotifier {
 public:
  // Connects to the session bus named by the environment; `connected()` tells.
  DesktopNotifier();
  // Connects to the bus at `address` (tests run a private bus).
  explicit DesktopNotifier(const std::string& address);
  ~DesktopNotifier();
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  bool connected() const { return connection_ != nullptr; }
  // The connection's socket, for waiting on it; -1 without a connection.
  int fd() const;

  // Shows (or replaces) our one notification; false when it could not be sent.
  bool show(const std::string& title, const std::string& text);

  // Reads what the bus sent without waiting; true when our notification was
  // clicked since the last call.
  bool poll_clicked();

 private:
  void connect(const std::string& address);
  DBusConnection* connection_ = nullptr;
  std::uint32_t pending_serial_ = 0;  // the Notify call whose reply carries the id
  std::uint32_t shown_id_ = 0;        // id the service gave our notification
  std::string service_;               // unique bus name of the service that showed it
};

}  // namespace lumeko::os
