// A desktop notification service for tests: it owns org.freedesktop.Notifications
// on the session bus and reports on stdout:
//   ready
//   notify <id> <summary>\t<body>\t<actions, comma separated>\t<hint keys>
// A line "click <id>" on stdin emits ActionInvoked(id, "default"). It ends when
// stdin closes or on SIGTERM.
#include <dbus/dbus.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace {

volatile std::sig_atomic_t stop = 0;
void on_signal(int) {
  stop = 1;
}

// Walks the array with a sub-iterator, so the caller's iterator stays on the array and must still
// be advanced. Past the last element the type no longer reads as a string, which ends the loop; an
// empty array gives an empty string.
std::string read_strings(DBusMessageIter* array) {
  std::string out;
  DBusMessageIter it;
  dbus_message_iter_recurse(array, &it);
  while (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRING) {
    const char* s = nullptr;
    dbus_message_iter_get_basic(&it, &s);
    if (!out.empty()) out += ',';
    out += s;
    dbus_message_iter_next(&it);
  }
  return out;
}

std::string read_hint_keys(DBusMessageIter* array) {
  std::string out;
  DBusMessageIter it;
  dbus_message_iter_recurse(array, &it);
  while (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_DICT_ENTRY) {
    DBusMessageIter entry;
    // A dictionary entry is a container of its own, so it needs a third iterator. Only the key is
    // read; the value beside it may have any type.
    dbus_message_iter_recurse(&it, &entry);
    const char* key = nullptr;
    dbus_message_iter_get_basic(&entry, &key);
    if (!out.empty()) out += ',';
    out += key;
    dbus_message_iter_next(&it);
  }
  return out;
}

// Answers one message. For anything but the four methods below, signals included, reply stays null
// and nothing is sent.
void handle(DBusConnection* c, DBusMessage* m, dbus_uint32_t& next_id) {
  const char* iface = "org.freedesktop.Notifications";
  DBusMessage* reply = nullptr;
  if (dbus_message_is_method_call(m, iface, "Notify")) {
    DBusMessageIter it;
    // The reads must follow the argument order of Notify: application, replaced id, icon, summary,
    // body, actions, hints. The string pointers refer to memory inside m and hold only as long as
    // the message does.
    dbus_message_iter_init(m, &it);
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    dbus_uint32_t replaces = 0;
    dbus_message_iter_get_basic(&it, &app);
    dbus_message_iter_next(&it);
    dbus_message_iter_get_basic(&it, &replaces);
    dbus_message_iter_next(&it);
    dbus_message_iter_get_basic(&it, &icon);
    dbus_message_iter_next(&it);
    dbus_message_iter_get_basic(&it, &summary);
    dbus_message_iter_next(&it);
    dbus_message_iter_get_basic(&it, &body);
    dbus_message_iter_next(&it);
    const std::string actions = read_strings(&it);
    dbus_message_iter_next(&it);
    const std::string hints = read_hint_keys(&it);
    // A replacement keeps its id and leaves the counter alone. Two new notifications get 1 and 2,
    // and one that replaces 1 is reported as 1 again; 0 is never given out first because the
    // counter is raised before use.
    const dbus_uint32_t id = replaces != 0 ? replaces : ++next_id;
    std::printf("notify %u %s\t%s\t%s\t%s\n", id, summary, body, actions.c_str(), hints.c_str());
    reply = dbus_message_new_method_return(m);
    dbus_message_append_args(reply, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
  } else if (dbus_message_is_method_call(m, iface, "GetCapabilities")) {
    reply = dbus_message_new_method_return(m);
    const char* caps[] = {"actions", "body"};
    // libdbus wants the address of a pointer to the first element, followed by the element count,
    // so the array needs this extra variable.
    const char** p = caps;
    dbus_message_append_args(reply, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &p, 2, DBUS_TYPE_INVALID);
  } else if (dbus_message_is_method_call(m, iface, "GetServerInformation")) {
    reply = dbus_message_new_method_return(m);
    const char *name = "lumeko-test", *vendor = "lumeko", *version = "1", *spec = "1.2";
    dbus_message_append_args(reply, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &vendor,
                             DBUS_TYPE_STRING, &version, DBUS_TYPE_STRING, &spec,
                             DBUS_TYPE_INVALID);
  } else if (dbus_message_is_method_call(m, iface, "CloseNotification")) {
    reply = dbus_message_new_method_return(m);
  }
  if (reply != nullptr) {
    // Sending only queues the reply and takes a reference of its own, so ours is released here;
    // the flush in main writes it out.
    dbus_connection_send(c, reply, nullptr);
    dbus_message_unref(reply);
  }
}

}  // namespace

int main() {
  std::signal(SIGTERM, on_signal);
  DBusError err;
  dbus_error_init(&err);
  DBusConnection* c = dbus_bus_get_private(DBUS_BUS_SESSION, &err);
  if (c == nullptr) return 2;
  dbus_connection_set_exit_on_disconnect(c, FALSE);
  // Without queueing, a name that already has an owner fails at once with exit code 3.
  if (dbus_bus_request_name(c, "org.freedesktop.Notifications", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                            &err) != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    return 3;
  }
  std::puts("ready");
  std::fflush(stdout);
  dbus_uint32_t next_id = 0;
  std::string input;
  int bus_fd = -1;
  dbus_connection_get_unix_fd(c, &bus_fd);
  while (!stop) {
    // Drained before the wait: messages already read into libdbus's queue would not make the
    // descriptor readable again.
    while (DBusMessage* m = dbus_connection_pop_message(c)) {
      handle(c, m, next_id);
      dbus_message_unref(m);
    }
    // Replies leave before the report lines do, so a test that reads a notify line knows the reply
    // was already flushed.
    dbus_connection_flush(c);
    std::fflush(stdout);
    pollfd fds[2] = {{bus_fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    // The timeout bounds how long a stop request goes unnoticed when the signal lands just before
    // the wait.
    poll(fds, 2, 50);
    if (fds[0].revents != 0) dbus_connection_read_write(c, 0);
    if (fds[1].revents != 0) {
      char buf[256];
      const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) break;
      // A read may end in the middle of a line. After "click 1\ncli" the first line is handled and
      // "cli" waits here for the rest.
      input.append(buf, static_cast<std::size_t>(n));
      for (std::size_t nl; (nl = input.find('\n')) != std::string::npos;) {
        const std::string line = input.substr(0, nl);
        input.erase(0, nl + 1);
        unsigned id = 0;
        if (std::sscanf(line.c_str(), "click %u", &id) == 1) {
          DBusMessage* s = dbus_message_new_signal(
              "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
          const char* action = "default";
          dbus_uint32_t v = id;
          dbus_message_append_args(s, DBUS_TYPE_UINT32, &v, DBUS_TYPE_STRING, &action,
                                   DBUS_TYPE_INVALID);
          dbus_connection_send(c, s, nullptr);
          dbus_message_unref(s);
          std::printf("clicked %u\n", id);
        }
      }
    }
  }
  // A private connection must be closed by its owner before the last reference goes.
  dbus_connection_close(c);
  dbus_connection_unref(c);
  return 0;
}
