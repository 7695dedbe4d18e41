// Rooms and calls of the test server; see voice_rooms.h.
#include "voice_rooms.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "records/json.h"
#include "server.h"
#include "voice_items.h"

namespace lumeko::test_server {
namespace {

bool is_group(const ServerRoom& room) {
  return room.id.rfind("g:", 0) == 0;
}

RoomMember* member_named(ServerRoom& room, const std::string& name) {
  for (RoomMember& m : room.members)
    if (m.name == name) return &m;
  return nullptr;
}

nlohmann::json members_for(const VoiceRooms& voice, const ServerRoom& room,
                           const std::string& reader) {
  nlohmann::json list = nlohmann::json::array();
  std::string shown = room.name;
  for (const RoomMember& m : room.members) {
    list.push_back({{"name", m.name},
                    {"id", m.slot},
                    {"online", voice.online.contains(m.name)},
                    {"host", false},
                    {"voice", m.voice},
                    {"muted", m.muted}});
    if (!is_group(room) && m.name != reader) shown = m.name;
  }
  return {{"t", "members"},
          {"room", room.id},
          {"name", shown},
          {"list", std::move(list)},
          {"channels", room.channels}};
}

void send_to(VoiceRooms& voice, const std::string& user, nlohmann::json message) {
  auto online = voice.online.find(user);
  if (online != voice.online.end()) (void)send_command(online->second.outgoing, std::move(message));
}

// Every online member gets the room's list as it is now.
void announce(VoiceRooms& voice, const ServerRoom& room) {
  for (const RoomMember& m : room.members)
    send_to(voice, m.name, members_for(voice, room, m.name));
}

// A direct call rings while exactly one of the two is in it.
void update_ringing(ServerRoom& room, std::chrono::steady_clock::time_point now) {
  if (is_group(room)) return;
  const auto in_voice = std::count_if(room.members.begin(), room.members.end(),
                                      [](const RoomMember& m) { return m.voice; });
  if (in_voice != 1)
    room.ringing_since.reset();
  else if (!room.ringing_since)
    room.ringing_since = now;
}

void leave_call(RoomMember& member) {
  member.voice = false;
  member.muted = false;
  member.slot = 0;
}

std::uint64_t free_slot(const ServerRoom& room) {
  for (std::uint64_t slot = 1; slot <= max_voice_slot; ++slot)
    if (std::none_of(room.members.begin(), room.members.end(),
                     [&](const RoomMember& m) { return m.voice && m.slot == slot; }))
      return slot;
  return 0;
}

void set_voice(VoiceRooms& voice, const std::string& user, ServerRoom& room,
               const nlohmann::json& message) {
  RoomMember* member = member_named(room, user);
  if (!member) return;
  const auto now = std::chrono::steady_clock::now();
  const auto on = message.find("on");
  if (on == message.end() || !on->is_boolean()) return;
  if (!on->get<bool>()) {
    if (!member->voice) return;
    leave_call(*member);
  } else {
    // One call at a time: joining this one leaves any other.
    for (auto& [id, other] : voice.rooms) {
      if (id == room.id) continue;
      RoomMember* there = member_named(other, user);
      if (!there || !there->voice) continue;
      leave_call(*there);
      update_ringing(other, now);
      announce(voice, other);
    }
    if (!member->voice) {
      const std::uint64_t slot = free_slot(room);
      if (slot == 0) return;  // the call is full
      member->slot = slot;
      member->voice = true;
    }
    const auto mute = message.find("mute");
    member->muted = mute != message.end() && mute->is_boolean() && mute->get<bool>();
  }
  update_ringing(room, now);
  announce(voice, room);
}

}  // namespace

bool load_rooms(VoiceRooms& voice, const std::filesystem::path& file, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto value = json::parse(text);
  if (!value || !value->is_array()) {
    error = file.string() + ": not a JSON array of rooms";
    return false;
  }
  for (const auto& entry : *value) {
    const auto id = entry.is_object() ? entry.find("room") : entry.end();
    const auto names = entry.is_object() ? entry.find("members") : entry.end();
    if (id == entry.end() || !id->is_string() || names == entry.end() || !names->is_array()) {
      error = file.string() + ": every room needs a \"room\" text and a \"members\" list";
      return false;
    }
    ServerRoom room;
    room.id = id->get<std::string>();
    for (const auto& name : *names) {
      if (!name.is_string()) {
        error = file.string() + ": member names are texts";
        return false;
      }
      room.members.push_back(RoomMember{name.get<std::string>()});
    }
    if (auto channels = entry.find("channels"); channels != entry.end()) {
      room.channels.clear();
      for (const auto& c : *channels)
        if (c.is_string()) room.channels.push_back(c.get<std::string>());
    }
    bool valid = !room.channels.empty();
    if (is_group(room)) {
      room.name = room.id.substr(2);
      valid = valid && !room.name.empty() && room.members.size() <= max_voice_slot;
    } else {
      std::vector<std::string> sorted = {room.members.size() == 2 ? room.members[0].name : "",
                                         room.members.size() == 2 ? room.members[1].name : ""};
      std::sort(sorted.begin(), sorted.end());
      valid = valid && room.members.size() == 2 && sorted[0] != sorted[1] &&
              room.id == "d:" + sorted[0] + ":" + sorted[1];
    }
    if (!valid) {
      error = file.string() + ": room " + room.id + " is not well formed";
      return false;
    }
    voice.rooms[room.id] = std::move(room);
  }
  return true;
}

void voice_signed_in(VoiceRooms& voice, const SignedIn& signed_in) {
  const std::string& user = signed_in.session->user;
  std::lock_guard lock(voice.mutex);
  voice.online[user] = OnlineUser{signed_in.session, signed_in.connection.outgoing};
  for (auto& [id, room] : voice.rooms)
    if (member_named(room, user)) announce(voice, room);
}

void voice_signed_out(VoiceRooms& voice, const SignedIn& signed_in) {
  const std::string& user = signed_in.session->user;
  std::lock_guard lock(voice.mutex);
  auto online = voice.online.find(user);
  // A newer sign-in of the account has taken over: its calls go on.
  if (online == voice.online.end() || online->second.session != signed_in.session) return;
  voice.online.erase(online);
  const auto now = std::chrono::steady_clock::now();
  for (auto& [id, room] : voice.rooms) {
    RoomMember* member = member_named(room, user);
    if (!member) continue;
    if (member->voice) leave_call(*member);
    update_ringing(room, now);
    announce(voice, room);
  }
}

void relay_voice_item(VoiceRooms& voice, const SignedIn& signed_in, const BinaryItem& item) {
  const auto view = parse_voice_item(WireItem(item));
  if (!view) return;
  std::lock_guard lock(voice.mutex);
  auto found = voice.rooms.find(std::string(view->room));
  if (found == voice.rooms.end()) return;
  ServerRoom& room = found->second;
  const RoomMember* speaker = member_named(room, signed_in.session->user);
  if (!speaker || !speaker->voice || speaker->muted || speaker->slot == 0) return;
  Bytes bytes(item.bytes->begin(), item.bytes->end());
  const std::size_t records = 2 + view->room.size();
  for (std::size_t at = records; at < bytes.size(); at += voice_record_size)
    bytes[at] = static_cast<std::uint8_t>(speaker->slot);
  const BinaryItem relayed{std::make_shared<const Bytes>(std::move(bytes))};
  for (const RoomMember& m : room.members) {
    if (!m.voice || m.name == speaker->name) continue;
    auto online = voice.online.find(m.name);
    if (online == voice.online.end()) continue;
    WireItem copy = relayed;
    (void)online->second.outgoing.try_send(copy);  // a full queue drops the packet
  }
}

void voice_request(VoiceRooms& voice, const SignedIn& signed_in, const nlohmann::json& message) {
  const std::string t = message.value("t", "");
  if (t == "probe") {
    const auto id = message.find("id");
    if (id != message.end() && id->is_number_unsigned())
      (void)send_command(signed_in.connection.outgoing, {{"t", "pong"}, {"id", *id}});
    return;
  }
  const auto room_id = message.find("room");
  if (room_id == message.end() || !room_id->is_string()) return;
  const std::string& user = signed_in.session->user;
  std::lock_guard lock(voice.mutex);
  auto found = voice.rooms.find(room_id->get<std::string>());
  if (found == voice.rooms.end() || !member_named(found->second, user)) return;
  ServerRoom& room = found->second;
  if (t == "voice") {
    set_voice(voice, user, room, message);
  } else if (t == "decline") {
    // The callers hear that the call was declined; they leave on their own.
    for (const RoomMember& m : room.members)
      if (m.voice && m.name != user) send_to(voice, m.name, {{"t", "decline"}, {"room", room.id}});
  }
}

void expire_ringing(VoiceRooms& voice, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(voice.mutex);
  for (auto& [id, room] : voice.rooms) {
    if (!room.ringing_since || now - *room.ringing_since < voice.ring_limit) continue;
    for (RoomMember& m : room.members)
      if (m.voice) leave_call(m);
    room.ringing_since.reset();
    announce(voice, room);
  }
}

}  // namespace lumeko::test_server
