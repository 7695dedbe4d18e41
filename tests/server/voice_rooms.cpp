// Calls in the test server's rooms; see voice_rooms.h.
#include "tests/server/voice_rooms.h"

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "net/voice_items.h"
#include "records/json.h"
#include "tests/server/chat_rooms.h"
#include "tests/server/server.h"

namespace lumeko::test_server {
namespace {

inline constexpr std::size_t max_members = 32;

bool is_group(const ChatRoom& room) {
  return room.id.rfind("g:", 0) == 0;
}

bool is_member(const ChatRoom& room, const std::string& user) {
  return std::find(room.members.begin(), room.members.end(), user) != room.members.end();
}

// A direct call rings while exactly one of the two is in it.
void update_ringing(ChatRoom& room, std::chrono::steady_clock::time_point now) {
  // A start time already set is kept, so a caller who mutes while it rings does not restart the
  // ring limit.
  if (is_group(room) || room.call.size() != 1)
    room.ringing_since.reset();
  else if (!room.ringing_since)
    room.ringing_since = now;
}

// The user leaves the room's call; false when not in it. An answered direct
// call ends for both when either of the two leaves: the other's program stops
// the call on its own, without a word to the server.
bool leave_call(ChatRoom& room, const std::string& user) {
  // Read before the erase, which would already bring the size down to 1.
  const bool answered = !is_group(room) && room.call.size() == 2;
  if (!room.call.erase(user)) return false;
  if (answered) room.call.clear();
  return true;
}

// Needs book.mutex held and the user's membership checked, as voice_request does. "on": true for a
// user already in the call just rewrites the mute flag.
void set_voice(ChatBook& book, const std::string& user, ChatRoom& room,
               const nlohmann::json& message) {
  const auto on = message.find("on");
  if (on == message.end() || !on->is_boolean()) return;
  const auto now = std::chrono::steady_clock::now();
  if (!on->get<bool>()) {
    if (!leave_call(room, user)) return;
  } else {
    // One call at a time: joining this one leaves any other.
    for (auto& [id, other] : book.rooms) {
      // This room is skipped because leave_call would end an answered direct call for both when
      // one of them only changes the mute.
      if (id == room.id || !leave_call(other, user)) continue;
      update_ringing(other, now);
      announce_room(book, other);
    }
    const auto mute = message.find("mute");
    room.call[user] = mute != message.end() && mute->is_boolean() && mute->get<bool>();
  }
  update_ringing(room, now);
  announce_room(book, room);
}

}  // namespace

// Rooms go into the book one by one: when a later entry fails, those before it stay there although
// the result is false.
bool load_rooms(Server& server, const std::filesystem::path& file, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto value = json::parse(text);
  if (!value || !value->is_array()) {
    error = file.string() + ": not a JSON array of rooms";
    return false;
  }
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  for (const auto& entry : *value) {
    // An entry that is no object gives end() for both, which the check below turns into an error
    // without calling find on it.
    const auto id = entry.is_object() ? entry.find("room") : entry.end();
    const auto names = entry.is_object() ? entry.find("members") : entry.end();
    if (id == entry.end() || !id->is_string() || names == entry.end() || !names->is_array()) {
      error = file.string() + ": every room needs a \"room\" text and a \"members\" list";
      return false;
    }
    ChatRoom room;
    room.id = id->get<std::string>();
    for (const auto& name : *names) {
      if (!name.is_string() || is_member(room, name.get<std::string>())) {
        error = file.string() + ": member names are distinct texts";
        return false;
      }
      room.members.push_back(name.get<std::string>());
    }
    // Without the key the room keeps the channels a new ChatRoom starts with; entries that are not
    // text are skipped, and a list left empty makes the room invalid.
    if (auto channels = entry.find("channels"); channels != entry.end()) {
      room.channels.clear();
      for (const auto& c : *channels)
        if (c.is_string()) room.channels.push_back(c.get<std::string>());
    }
    bool valid = !room.channels.empty() && !room.members.empty();
    if (is_group(room)) {
      room.name = room.id.substr(2);
      valid = valid && !room.name.empty() && room.members.size() <= max_members;
      if (valid) room.owner = room.members.front();
    } else {
      std::vector<std::string> sorted = room.members;
      std::sort(sorted.begin(), sorted.end());
      // Members bob and anna, in either order, need the id d:anna:bob. The size test comes first
      // so that both indexes exist.
      valid = valid && sorted.size() == 2 && room.id == "d:" + sorted[0] + ":" + sorted[1];
      room.members = sorted;
    }
    if (!valid) {
      error = file.string() + ": room " + room.id + " is not well formed";
      return false;
    }
    // std::move only casts, so the key is still read from an intact room. An id that repeats
    // replaces the earlier room.
    book.rooms[room.id] = std::move(room);
  }
  return true;
}

void voice_signed_out(Server& server, const SignedIn& signed_in) {
  ChatBook& book = chat_book(server);
  const std::string& user = signed_in.session->user;
  std::lock_guard lock(book.mutex);
  // Compares sessions, not names. The account must still be in book.online, or its calls are left
  // as they are.
  if (auto s = book.online.find(user);
      s == book.online.end() || s->second.session != signed_in.session)
    return;  // a newer sign-in carries the calls on
  const auto now = std::chrono::steady_clock::now();
  for (auto& [id, room] : book.rooms)
    if (leave_call(room, user)) update_ringing(room, now);  // the chat rooms announce it
}

// Holds relayed items back by a pseudo-random 0..jitter ms each, keeping every
// listener's items in order; one thread sends them when due.
struct VoiceDelay {
  // The thread starts in the body, when all members it uses are constructed.
  explicit VoiceDelay(std::chrono::milliseconds jitter) : jitter(jitter) {
    thread = std::thread([this] { run(); });
  }
  // The flag is set under the mutex so that run cannot miss the wake between its test and its
  // wait. Items still waiting are not sent.
  ~VoiceDelay() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    thread.join();
  }
  void hold(const std::string& listener, WireSender outgoing, WireItem item) {
    std::lock_guard lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    // A jitter of 40 gives 0 to 40, since the remainder is taken by 41.
    auto due = now + std::chrono::milliseconds(random() % (jitter.count() + 1));
    auto& last = last_due[listener];
    // Never earlier than the listener's previous item: after one due at 30 ms, one drawn for 22 ms
    // is moved to 30 as well, and a multimap keeps equal keys in insertion order.
    due = std::max(due, last);
    last = due;
    waiting.emplace(due, Held{std::move(outgoing), std::move(item)});
    wake.notify_all();
  }

 private:
  struct Held {
    WireSender outgoing;
    WireItem item;
  };
  // Each wait is followed by a fresh look at the loop's conditions, which covers spurious wakes, a
  // newly added earlier item and the stop.
  void run() {
    std::unique_lock lock(mutex);
    while (!stopping) {
      if (waiting.empty()) {
        wake.wait(lock);
        continue;
      }
      const auto due = waiting.begin()->first;
      if (std::chrono::steady_clock::now() < due) {
        wake.wait_until(lock, due);
        continue;
      }
      Held held = std::move(waiting.begin()->second);
      waiting.erase(waiting.begin());
      (void)held.outgoing.try_send(held.item);  // a full queue drops the packet
    }
  }

  const std::chrono::milliseconds jitter;
  std::minstd_rand random{27};  // the same pattern every run
  std::mutex mutex;
  std::condition_variable wake;
  std::multimap<std::chrono::steady_clock::time_point, Held> waiting;
  std::map<std::string, std::chrono::steady_clock::time_point> last_due;
  bool stopping = false;
  std::thread thread;
};

void relay_voice_item(Server& server, const SignedIn& signed_in, const BinaryItem& item) {
  const auto view = parse_voice_item(WireItem(item));
  if (!view) return;
  ChatBook& book = chat_book(server);
  const std::string& speaker = signed_in.session->user;
  std::lock_guard lock(book.mutex);
  auto found = book.rooms.find(std::string(view->room));
  if (found == book.rooms.end()) return;
  const ChatRoom& room = found->second;
  const auto in_call = room.call.find(speaker);
  if (in_call == room.call.end() || in_call->second) return;  // not in the call, or muted
  const std::uint64_t slot = member_slot(room, speaker);
  if (slot == 0 || slot > max_members) return;
  Bytes bytes(item.bytes->begin(), item.bytes->end());
  // The slot bytes start after 2 bytes and the room id: for "g:abc" at 7, then every
  // voice_record_size further.
  for (std::size_t at = 2 + view->room.size(); at < bytes.size(); at += voice_record_size)
    bytes[at] = static_cast<std::uint8_t>(slot);  // the sender's own slot byte is not trusted
  const BinaryItem relayed{std::make_shared<const Bytes>(std::move(bytes))};
  for (const auto& [listener, muted] : room.call) {
    if (listener == speaker) continue;
    auto online = book.online.find(listener);
    if (online == book.online.end()) continue;
    const std::uint64_t every = server.options.voice_drop_every;
    // With 5, the listener's packets 5, 10 and 15 are lost; the count runs per listener, over all
    // rooms.
    if (every != 0 && ++book.voice_relayed[listener] % every == 0) continue;
    WireItem copy = relayed;
    if (server.options.voice_jitter.count() > 0) {
      // Made with the first delayed packet, under book.mutex, so there is one delay thread per
      // book.
      if (!book.voice_delay)
        book.voice_delay = std::make_shared<VoiceDelay>(server.options.voice_jitter);
      book.voice_delay->hold(listener, online->second.outgoing, std::move(copy));
      continue;
    }
    (void)online->second.outgoing.try_send(copy);  // a full queue drops the packet
  }
}

// Requests for unknown rooms or from non-members are dropped without an answer. A decline changes
// nothing in the call itself, so its ringing time runs on.
void voice_request(Server& server, const SignedIn& signed_in, const nlohmann::json& message) {
  const std::string t = message.value("t", "");
  const auto room_id = message.find("room");
  if (room_id == message.end() || !room_id->is_string()) return;
  const std::string& user = signed_in.session->user;
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  auto found = book.rooms.find(room_id->get<std::string>());
  if (found == book.rooms.end() || !is_member(found->second, user)) return;
  ChatRoom& room = found->second;
  if (t == "voice") {
    set_voice(book, user, room, message);
  } else if (t == "decline") {
    // The callers hear that the call was declined; they leave on their own.
    for (const auto& [caller, muted] : room.call)
      if (caller != user) send_to_user(book, caller, {{"t", "decline"}, {"room", room.id}});
  }
}

void expire_ringing(Server& server, std::chrono::steady_clock::time_point now) {
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  for (auto& [id, room] : book.rooms) {
    // Only a direct call with one side in it has a ringing start, so groups and answered calls
    // pass by. A call ends at the limit itself: with 30000 ms, 29999 still rings and 30000 does
    // not.
    if (!room.ringing_since || now - *room.ringing_since < server.options.ring_limit) continue;
    room.call.clear();
    room.ringing_since.reset();
    announce_room(book, room);
  }
}

}  // namespace lumeko::test_server
