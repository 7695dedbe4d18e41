/*
 * Sends one replaceable desktop notification through libdbus and detects clicks on it, without
 * blocking for the service's answer. show() sends a Notify call and remembers its serial;
 * poll_clicked() later matches the reply to that serial and stores the notification's id and the
 * sender's bus name. ActionInvoked signals are then compared with both. The caller therefore has
 * to keep polling after show(), or the id is never learned and no click can be recognised.
 */
#include "os/gui/notify.h"

#include <dbus/dbus.h>

#include <cstring>

namespace lumeko::os {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

}  // namespace

DesktopNotifier::DesktopNotifier() {
  connect({});
}
DesktopNotifier::DesktopNotifier(const std::string& address) {
  connect(address);
}

// Both branches open a private connection, because libdbus forbids closing a shared one and the
// destructor closes this one. connection_ is set only at the end, so a failure on the way leaves
// the notifier unconnected.
void DesktopNotifier::connect(const std::string& address) {
  DBusError err;
  dbus_error_init(&err);
  DBusConnection* c = address.empty() ? dbus_bus_get_private(DBUS_BUS_SESSION, &err)
                                      : dbus_connection_open_private(address.c_str(), &err);
  if (c == nullptr) {
    dbus_error_free(&err);
    return;
  }
  // Connections obtained through dbus_bus_get_private end the process by default when the bus goes
  // away; losing notifications must not do that.
  dbus_connection_set_exit_on_disconnect(c, FALSE);
  // dbus_bus_get_private has already registered with the bus. A connection opened by address has
  // not, and needs this step to get its unique name before it sends other messages.
  if (!address.empty() && !dbus_bus_register(c, &err)) {
    dbus_error_free(&err);
    dbus_connection_close(c);
    dbus_connection_unref(c);
    return;
  }
  // Signals of the service reach us only through a match rule; the reply is not awaited.
  dbus_bus_add_match(c,
                     "type='signal',interface='org.freedesktop.Notifications',"
                     "member='ActionInvoked'",
                     nullptr);
  dbus_connection_flush(c);
  connection_ = c;
}

DesktopNotifier::~DesktopNotifier() {
  if (connection_ == nullptr) return;
  dbus_connection_close(connection_);
  dbus_connection_unref(connection_);
}

int DesktopNotifier::fd() const {
  int fd = -1;
  if (connection_ == nullptr || !dbus_connection_get_unix_fd(connection_, &fd)) return -1;
  return fd;
}

bool DesktopNotifier::show(const std::string& title, const std::string& text) {
  // The pointer stays set after the bus drops the connection, so the live state is asked for
  // separately.
  if (connection_ == nullptr || !dbus_connection_get_is_connected(connection_)) return false;
  DBusMessage* m = dbus_message_new_method_call(kService, kPath, kInterface, "Notify");
  if (m == nullptr) return false;
  const char* app = "Lumeko";
  const char* icon = "dialog-information";
  const char* summary = title.c_str();
  const char* body = text.c_str();
  // Zero before the first reply, which asks for a new notification; afterwards the known id makes
  // the service replace the one on screen.
  const dbus_uint32_t replaces = shown_id_;
  // Minus one leaves the display time to the notification service.
  const dbus_int32_t timeout = -1;
  DBusMessageIter args, array, dict, variant;
  dbus_message_iter_init_append(m, &args);
  // The arguments must follow the Notify signature susssasa{sv}i in order. Once an append fails,
  // ok stays false and the remaining steps are skipped, so an incomplete message is not sent.
  bool ok = dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &app) &&
            dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces) &&
            dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &icon) &&
            dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &summary) &&
            dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &body);
  // Actions: the default action is what a click on the notification invokes.
  const char* actions[] = {"default", "Открыть"};
  ok = ok && dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &array);
  for (const char* a : actions)
    ok = ok && dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &a);
  ok = ok && dbus_message_iter_close_container(&args, &array);
  // Hints: no sound, like a quiet information balloon.
  ok = ok && dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &array);
  const char* key = "suppress-sound";
  const dbus_bool_t yes = TRUE;
  ok = ok && dbus_message_iter_open_container(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &dict) &&
       dbus_message_iter_append_basic(&dict, DBUS_TYPE_STRING, &key) &&
       dbus_message_iter_open_container(&dict, DBUS_TYPE_VARIANT, "b", &variant) &&
       dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &yes) &&
       dbus_message_iter_close_container(&dict, &variant) &&
       dbus_message_iter_close_container(&array, &dict);
  ok = ok && dbus_message_iter_close_container(&args, &array);
  ok = ok && dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &timeout);
  dbus_uint32_t serial = 0;
  ok = ok && dbus_connection_send(connection_, m, &serial);
  // Sending takes its own reference, so ours is dropped whether or not the message was queued.
  dbus_message_unref(m);
  if (!ok) return false;
  dbus_connection_flush(connection_);
  pending_serial_ = serial;
  return true;
}

bool DesktopNotifier::poll_clicked() {
  if (connection_ == nullptr) return false;
  bool clicked = false;
  // A timeout of 0 reads and writes what the socket can take right now and returns.
  dbus_connection_read_write(connection_, 0);
  // Drains the whole queue, since popped messages bypass libdbus dispatching. Each one belongs to
  // us and is released at the end of the pass; several clicks found in one call count as one.
  while (DBusMessage* m = dbus_connection_pop_message(connection_)) {
    const int type = dbus_message_get_type(m);
    if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN && pending_serial_ != 0 &&
        dbus_message_get_reply_serial(m) == pending_serial_) {
      dbus_uint32_t id = 0;
      if (dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID) && id != 0) {
        shown_id_ = id;
        // The reply carries the service's unique name, not the well-known one it was called by.
        // Signals carry the unique name as well, so the two can be compared directly.
        const char* sender = dbus_message_get_sender(m);
        service_ = sender != nullptr ? sender : "";
      }
      pending_serial_ = 0;
    } else if (type == DBUS_MESSAGE_TYPE_ERROR && pending_serial_ != 0 &&
               dbus_message_get_reply_serial(m) == pending_serial_) {
      // A refused call ends the wait but keeps the id and sender of an earlier notification, so a
      // click on that one still counts.
      pending_serial_ = 0;
    } else if (dbus_message_is_signal(m, kInterface, "ActionInvoked")) {
      // Only the service that showed our notification, for its id, counts.
      dbus_uint32_t id = 0;
      const char* action = nullptr;
      const char* sender = dbus_message_get_sender(m);
      if (shown_id_ != 0 && sender != nullptr && service_ == sender &&
          dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING, &action,
                                DBUS_TYPE_INVALID) &&
          id == shown_id_ && std::strcmp(action, "default") == 0) {
        clicked = true;
      }
    }
    dbus_message_unref(m);
  }
  return clicked;
}

}  // namespace lumeko::os
