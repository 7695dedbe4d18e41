// The test server's chats; see chat_rooms.h.
#include "tests/server/chat_rooms.h"

#include <algorithm>
#include <cstdio>

#include "os/data_dir.h"
#include "records/card.h"
#include "records/encoding.h"
#include "records/member.h"
#include "tests/server/account_security.h"
#include "tests/server/server.h"
#include "tests/server/share_relay.h"

namespace lumeko::test_server {
namespace {

// The id alone tells the kinds apart: on_create makes "g:" ids and direct_id makes "d:" ids.
bool is_group(const ChatRoom& room) {
  return room.id.rfind("g:", 0) == 0;
}
bool has_member(const ChatRoom& room, const std::string& user) {
  return std::find(room.members.begin(), room.members.end(), user) != room.members.end();
}
// Sorting the names gives both sides the same id: ("bob", "ann") and ("ann", "bob") both lead to
// "d:ann:bob". Without it two people could end up with two separate rooms.
std::string direct_id(std::string a, std::string b) {
  if (b < a) std::swap(a, b);
  return "d:" + a + ":" + b;
}
// A missing key and a value of another type both read as empty, so handlers need only one test for
// bad input and no exception leaves here.
std::string text_of(const nlohmann::json& m, const char* key) {
  auto it = m.find(key);
  return it != m.end() && it->is_string() ? it->get<std::string>() : std::string();
}
// Only non-negative integers pass: 5 is returned, while -1, 5.0 and "5" give nullopt. Handlers can
// therefore compare the result with a size without checking the sign.
std::optional<std::uint64_t> number_of(const nlohmann::json& m, const char* key) {
  auto it = m.find(key);
  if (it == m.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

// Reads book.online, so the caller holds the book's lock. A user who is not online is skipped and
// nothing is queued for later; what they missed comes from "history", the "members" messages and
// the requests repeated at sign-in.
void send_to(ChatBook& book, const std::string& user, const nlohmann::json& message) {
  auto it = book.online.find(user);
  if (it != book.online.end()) (void)send_command(it->second.outgoing, message);
}

// Built anew for each reader, because three parts depend on who reads: a direct room shows the
// other person's name, the invite goes to the owner alone, and add_group_rules takes the reader
// into account. The ids count from 1 in member order, as in member_slot, so they shift when an
// earlier member leaves: in {ann, bob}, bob goes from 2 to 1 once ann is gone.
nlohmann::json members_for(const ChatBook& book, const ChatRoom& room, const std::string& reader) {
  nlohmann::json list = nlohmann::json::array();
  std::string shown = room.name;
  std::uint64_t slot = 0;
  for (const std::string& m : room.members) {
    const auto in_call = room.call.find(m);
    nlohmann::json member = {{"name", m},
                             {"id", ++slot},
                             {"online", book.online.contains(m)},
                             {"host", m == room.owner},
                             {"voice", in_call != room.call.end()},
                             {"muted", in_call != room.call.end() && in_call->second}};
    if (auto b = book.bundles.find(m); b != book.bundles.end()) member["bundle"] = b->second;
    list.push_back(std::move(member));
    if (!is_group(room) && m != reader) shown = m;
  }
  nlohmann::json message = {{"t", "members"},
                            {"room", room.id},
                            {"name", shown},
                            {"list", list},
                            {"channels", room.channels}};
  // The entry may exist with a null pointer, so both are checked before the presenter is read.
  if (auto share = book.shares.find(room.id); share != book.shares.end() && share->second)
    message["share"] = share->second->presenter;
  if (is_group(room)) {
    message["owner"] = room.owner;
    if (reader == room.owner) message["invite"] = room.invite;
    add_group_rules(room, reader, message);
  }
  return message;
}

void announce(ChatBook& book, const ChatRoom& room) {
  for (const std::string& m : room.members)
    send_to(book, m, members_for(book, room, m));
}

// The sender is among the members and gets the message too; this is how an author learns the mid
// and seq given to a new post.
void to_members(ChatBook& book, const ChatRoom& room, const nlohmann::json& message) {
  for (const std::string& m : room.members)
    send_to(book, m, message);
}

// An unknown room and a room the user is not in both give null, so this one call is the membership
// check of the handlers below. The pointer leads into book.rooms and holds only while the lock is
// kept and the room is not erased.
ChatRoom* room_of(ChatBook& book, const std::string& user, const nlohmann::json& m) {
  auto it = book.rooms.find(text_of(m, "room"));
  if (it == book.rooms.end() || !has_member(it->second, user)) return nullptr;
  return &it->second;
}

// A deleted post stays in the list but is not found here, so it can no longer be edited, reacted
// to, forwarded, quoted or marked as seen.
ChatPost* post_of(ChatRoom& room, const std::string& mid) {
  for (ChatPost& p : room.posts)
    if (p.mid == mid && !p.deleted) return &p;
  return nullptr;
}

// Takes server.mutex itself, so on_find calls it before it locks the book and the two locks are
// not held together.
bool account_exists(Server& server, const std::string& name) {
  std::lock_guard lock(server.mutex);
  return server.accounts.contains(name);
}

// Both names may come in either order. If the room already exists its posts stay, since only the
// id and the member list are set again. No owner is set, which is why the owner-only requests do
// nothing in a direct room.
void befriend(ChatBook& book, const std::string& a, const std::string& b) {
  const std::string id = direct_id(a, b);
  ChatRoom& room = book.rooms[id];
  room.id = id;
  room.members = {std::min(a, b), std::max(a, b)};
  announce(book, room);
}

// The one way a post enters a room, used for chat, forwards and files. The caller has checked the
// room, the channel and the author and holds the book's lock. The seq counts within one channel
// and orders its history, while the mid is unique across the whole book.
void post_into(ChatBook& book, ChatRoom& room, const std::string& author, std::uint64_t ch,
               nlohmann::json text, nlohmann::json reply, bool silent,
               std::optional<std::string> forward = std::nullopt,
               const nlohmann::json* extra = nullptr) {
  const std::int64_t seq = ++room.last_seq[ch];
  ChatPost post;
  post.mid = "m" + std::to_string(++book.next_mid);
  post.author = author;
  post.ch = ch;
  post.seq = seq;
  // The time is computed from the seq and not read from a clock, so runs are repeatable: seq 3
  // gives 1700000000003. Two channels of a room can therefore carry equal times.
  post.message = {{"t", "chat"},    {"room", room.id},
                  {"name", author}, {"mid", post.mid},
                  {"seq", seq},     {"ch", ch},
                  {"text", text},   {"reply", reply},
                  {"revision", 0},  {"time", 1700000000000 + seq}};
  // The optional keys go in before the post is stored, so history returns them as well. A key in
  // extra replaces a standard one of the same name.
  if (forward) post.message["forward"] = *forward;
  if (extra)
    for (const auto& [key, value] : extra->items())
      post.message[key] = value;
  room.posts.push_back(post);
  // The room's record as the server keeps it, for tests to check what passed.
  std::printf("post %s %s %s\n", room.id.c_str(), author.c_str(),
              post.message["text"].dump().c_str());
  std::fflush(stdout);
  // The silent flag is put on a copy after the post is stored: it matters to live delivery only,
  // and history sends the post without it.
  nlohmann::json live = post.message;
  live["silent"] = silent;
  to_members(book, room, live);
}

// The member leaves; a group's owner hands the group to the next member, which
// every member sees as the room removed and listed again.
void leave(ChatBook& book, ChatRoom& room, const std::string& user) {
  // The name must not be a reference into room.members, because this erase shifts the elements and
  // the name is still needed below.
  std::erase(room.members, user);
  room.call.erase(user);
  // Sent directly, since the user is off the member list by now and to_members would not reach
  // them.
  send_to(book, user, {{"t", "removed"}, {"room", room.id}});
  if (is_group(room) && room.owner == user && !room.members.empty()) {
    // The longest-standing remaining member takes over: with {ann, bob, cat} and ann leaving, bob
    // becomes the owner.
    room.owner = room.members.front();
    to_members(book, room, {{"t", "removed"}, {"room", room.id}});
  }
  announce(book, room);
  // Comes last because room refers into book.rooms. After the last member leaves the reference is
  // dead, so callers must not touch the room once this returns.
  if (room.members.empty()) book.rooms.erase(room.id);
}

// [SECTION] handlers

void on_publish_key(Server& server, const std::string& user, const nlohmann::json& m) {
  // The bundle travels inside the "members" message, so each room of the user is announced again
  // to hand the new one to the others.
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  book.bundles[user] = text_of(m, "bundle");
  for (auto& [id, room] : book.rooms)
    if (has_member(room, user)) announce(book, room);
}

// Ends in one of four ways: a note if the name is unknown or the user's own, the existing room
// opened, a friendship if the other side had already asked, or a new request to the other side.
void on_find(Server& server, const std::string& user, const nlohmann::json& m) {
  const std::string name = text_of(m, "name");
  const bool exists = name != user && account_exists(server, name);
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  if (!exists) return send_to(book, user, {{"t", "note"}, {"text", "Пользователь не найден"}});
  if (book.rooms.contains(direct_id(user, name)))
    return send_to(book, user, {{"t", "open"}, {"room", direct_id(user, name)}});
  // requests[X] holds the names that asked X. If ann asked bob, requests["bob"] contains ann; when
  // bob then looks for ann, the erase succeeds and they become friends with no answer needed.
  if (book.requests[user].erase(name)) return befriend(book, user, name);
  book.requests[name].insert(user);
  send_to(book, name, {{"t", "request"}, {"name", user}});
}

void on_answer(Server& server, const std::string& user, const nlohmann::json& m) {
  const std::string name = text_of(m, "name");
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  // An answer counts only while its request is pending, so nobody can befriend a user who never
  // asked. The request is used up on refusal too, and a second answer does nothing.
  if (!book.requests[user].erase(name)) return;
  if (m.value("accept", false)) befriend(book, user, name);
}

void on_create(Server& server, const std::string& user, const nlohmann::json& m) {
  const std::string name = text_of(m, "name");
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  // The id is made from the name, so group names are unique on the server and on_join can find a
  // group by name. An empty name gets the same reply as a taken one.
  const std::string id = "g:" + name;
  if (name.empty() || book.rooms.contains(id))
    return send_to(book, user, {{"t", "error"}, {"text", "Имя группы занято"}});
  ChatRoom& room = book.rooms[id];
  room.id = id;
  room.name = name;
  room.owner = user;
  room.members = {user};
  // The invite is the hex of the random number's decimal digits, so 42 would give "3432". on_join
  // compares it as plain text.
  room.invite = to_hex(as_bytes(std::to_string(os::random_u64())));
  announce(book, room);
}

void on_join(Server& server, const std::string& user, const nlohmann::json& m) {
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  auto it = book.rooms.find("g:" + text_of(m, "name"));
  // The end check must come first, as the other tests read the room. Each refusal, be it an
  // unknown group, a wrong invite, a repeated join, a full group or a ban, gets the same text. A
  // group of 31 still takes one more; a group of 32 does not.
  if (it == book.rooms.end() || it->second.invite != text_of(m, "invite") ||
      has_member(it->second, user) || it->second.members.size() >= 32 ||
      is_banned(it->second, user))
    return send_to(book, user, {{"t", "error"}, {"text", "Не удалось вступить в группу"}});
  it->second.members.push_back(user);
  announce(book, it->second);
}

void on_channel(Server& server, const std::string& user, const nlohmann::json& m) {
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  ChatRoom* room = room_of(book, user, m);
  const std::string name = text_of(m, "name");
  if (!room || room->owner != user || name.empty()) return;
  // Posts refer to a channel by its index in this list, so new ones go at the end and the indexes
  // of the old ones stay valid.
  room->channels.push_back(name);
  announce(book, *room);
}

void on_moderate(Server& server, const std::string& user, const nlohmann::json& m) {
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  ChatRoom* room = room_of(book, user, m);
  const std::string name = text_of(m, "name"), action = text_of(m, "action");
  if (!room || room->owner != user) return;
  // Handled before the member checks because a rename names a channel by index and carries no
  // member name. With two channels, ch may be 0 or 1. The posts keep their index, so they follow
  // the new label.
  if (action == "rename") {
    const auto ch = number_of(m, "ch");
    const std::string label = text_of(m, "label");
    if (!ch || *ch >= room->channels.size() || label.empty()) return;
    room->channels[*ch] = label;
    return announce(book, *room);
  }
  // The owner cannot kick themselves here; leaving or deleting the group goes through "remove".
  if (name == user || !has_member(*room, name)) return;
  if (action == "kick") leave(book, *room, name);
}

// The owner's "remove" deletes the group with its channels and posts for
// every member; anybody else's leaves it.
void on_remove(Server& server, const std::string& user, const nlohmann::json& m) {
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  ChatRoom* room = room_of(book, user, m);
  if (!room || !is_group(*room)) return;
  if (room->owner != user) return leave(book, *room, user);
  // Copied because the id is still needed for the log line after the room is erased.
  const std::string id = room->id;
  for (const std::string& member : room->members)
    send_to(book, member, {{"t", "removed"}, {"room", id}});
  // The group's files go with it; they are held in the book and not in the room, so erasing the
  // room alone would leave them behind.
  std::erase_if(book.files, [&](const auto& file) { return file.second.room == id; });
  book.rooms.erase(id);
  std::printf("group-removed %s %s\n", id.c_str(), user.c_str());
  std::fflush(stdout);
}

void on_chat(Server& server, const std::string& user, const nlohmann::json& m) {
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  ChatRoom* room = room_of(book, user, m);
  const auto ch = number_of(m, "ch");
  auto text = m.find("text");
  // A malformed request is dropped without a reply; only a user who may not post is told so. The
  // channel is checked before may_post gets it. An empty string counts as text and is posted.
  if (!room || !ch || *ch >= room->channels.size() || text == m.end() || !text->is_string()) return;
  if (!may_post(*room, user, *ch))
    return send_to(book, user, {{"t", "error"}, {"text", "Отправка сообщений ограничена"}});
  post_into(book, *room, user, *ch, *text, m.contains("reply") ? m["reply"] : nullptr,
            m.value("silent", false));
}

void on_edit(Server& server, const std::string& user, const nlohmann::json& m) {
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  ChatRoom* room = room_of(book, user, m);
  if (!room) return;
  ChatPost* post = post_of(*room, text_of(m, "mid"));
  const auto revision = number_of(m, "revision");
  // The client names the revision it edited, and an outdated one is dropped. If two edits are both
  // based on revision 0, the first makes it 1 and the second, still saying 0, no longer matches.
  if (!post || post->author != user || !revision || *revision != post->revision) return;
  ++post->revision;
  // The stored message is changed along with the post's own counter, because history sends that
  // message as it stands.
  post->message["text"] = text_of(m, "text");
  post->message["revision"] = post->revision;
  to_members(book, *room,
             {{"t", "edited"},
              {"room", room->id},
              {"mid", post->mid},
              {"text", text_of(m, "text")},
              {"revision", post->revision},
              {"name", user},
              {"ch", post->ch}});
}

void on_delete(Server& server, const std::string& user, const nlohmann::json& m) {
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  ChatRoom* room = room_of(book, user, m);
  if (!room) return;
  ChatPost* post = post_of(*room, text_of(m, "mid"));
  // The author may delete their own post and the owner any post. In a direct room, which has no
  // owner, that leaves the author alone.
  if (!post || (post->author != user && room->owner != user)) return;
  // The post is marked and stays in the list; post_of and on_history both skip it.
  post->deleted = true;
  to_members(book, *room, {{"t", "post_deleted"}, {"room", room->id}, {"mid", post->mid}});
}

void on_react(Server& server, const std::string& user, const nlohmann::json& m) {
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  ChatRoom* room = room_of(book, user, m);
  if (!room) return;
  ChatPost* post = post_of(*room, text_of(m, "mid"));
  const std::string emoji = text_of(m, "emoji");
  if (!post || emoji.empty()) return;
  auto& names = post->reactions[emoji];
  // The same request adds and takes back a reaction: erase reports how many names it removed, and
  // only when that is 0 is the user added. Sending one emoji twice thus restores the earlier
  // state.
  if (std::erase(names, user) == 0) names.push_back(user);
  // An emoji nobody uses any more is dropped, so readers never get an empty list. The names
  // reference is dead after this.
  if (names.empty()) post->reactions.erase(emoji);
  post->message["reactions"] = post->reactions;
  std::printf("react %s %s %s %s\n", room->id.c_str(), post->author.c_str(), user.c_str(),
              emoji.c_str());
  std::fflush(stdout);
  to_members(
      book, *room,
      {{"t", "reactions"}, {"room", room->id}, {"mid", post->mid}, {"reactions", post->reactions}});
}

void on_forward(Server& server, const std::string& user, const nlohmann::json& m) {
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  // "room" is where the post comes from, while "dest" and "ch" say where it goes; the user must be
  // a member of both rooms.
  ChatRoom* from = room_of(book, user, m);
  auto dest = book.rooms.find(text_of(m, "dest"));
  const auto ch = number_of(m, "ch");
  if (!from || dest == book.rooms.end() || !has_member(dest->second, user) || !ch ||
      *ch >= dest->second.channels.size())
    return;
  ChatPost* post = post_of(*from, text_of(m, "mid"));
  if (!post) return;
  // The text is taken from the request, not from the stored post. The forwarding user becomes the
  // author and the original author goes into "forward", copied before the call, so adding a post
  // to the same room cannot disturb it.
  post_into(book, dest->second, user, *ch, text_of(m, "text"), nullptr, false, post->author);
  send_to(book, user, {{"t", "forwarded"}, {"room", from->id}});
}

void on_seen(Server& server, const std::string& user, const nlohmann::json& m) {
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  ChatRoom* room = room_of(book, user, m);
  if (!room) return;
  ChatPost* post = post_of(*room, text_of(m, "mid"));
  if (!post) return;
  // The seq comes from the server's own post, not from the client, and is kept per user and
  // channel for later "history" answers.
  room->seen[user][post->ch] = post->seq;
  to_members(
      book, *room,
      {{"t", "seen"}, {"room", room->id}, {"name", user}, {"ch", post->ch}, {"seq", post->seq}});
}

// The whole answer goes out under the lock, so no live post comes between.
void on_history(Server& server, const std::string& user, const nlohmann::json& m) {
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  ChatRoom* room = room_of(book, user, m);
  const auto ch = number_of(m, "ch");
  const auto request = number_of(m, "request");
  if (!room || !ch || !request) return;
  const auto before = number_of(m, "before");
  std::vector<const ChatPost*> chosen;
  // post_into appends with a rising seq, so the chosen posts are already oldest first. "before" is
  // exclusive: with before = 50 the newest post chosen has seq 49. Without it the page ends at the
  // newest post.
  for (const ChatPost& p : room->posts)
    if (p.ch == *ch && !p.deleted && (!before || p.seq < static_cast<std::int64_t>(*before)))
      chosen.push_back(&p);
  // A page holds the newest 100 matches. With 130 the first 30 are dropped and older is true; with
  // exactly 100 nothing is dropped and it is false.
  const bool older = chosen.size() > 100;
  if (older) chosen.erase(chosen.begin(), chosen.end() - 100);
  // The posts travel as separate messages between "reset" and "loaded", and both carry the
  // client's request number, so it can tell which request the page belongs to.
  send_to(book, user, {{"t", "reset"}, {"room", room->id}, {"request", *request}});
  for (const ChatPost* p : chosen)
    send_to(book, user, p->message);
  nlohmann::json seen = nlohmann::json::object();
  for (const auto& [name, channels] : room->seen)
    for (const auto& [c, seq] : channels)
      seen[name][std::to_string(c)] = seq;
  send_to(book, user,
          {{"t", "loaded"},
           {"room", room->id},
           {"request", *request},
           {"older", older},
           {"newer", false},
           {"seen", seen}});
}

// Works in three steps so that the book's lock and the server's are never held together: copy the
// member names, collect their cards, then send. Only copies cross the gaps, because the room may
// change or vanish meanwhile. A member without an account is left out.
void on_profiles(Server& server, const std::string& user, const nlohmann::json& m) {
  std::vector<std::string> members;
  std::string id;
  {
    ChatBook& book = chat_book(server);
    std::lock_guard lock(book.mutex);
    ChatRoom* room = room_of(book, user, m);
    if (!room) return;
    members = room->members;
    id = room->id;
  }
  std::vector<std::pair<std::string, nlohmann::json>> cards;
  {
    std::lock_guard lock(server.mutex);
    for (const std::string& name : members)
      if (auto a = server.accounts.find(name); a != server.accounts.end())
        cards.emplace_back(name, card_to_value(a->second.card));
  }
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  for (auto& [name, card] : cards)
    send_to(book, user, {{"t", "card"}, {"room", id}, {"name", name}, {"card", card}});
}

void on_group_photo(Server& server, const std::string& user, const nlohmann::json& m) {
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  ChatRoom* room = room_of(book, user, m);
  if (!room || room->owner != user) return;
  // A missing or non-text avatar reads as empty, so such a request clears the photo.
  room->photo = text_of(m, "avatar");
  to_members(book, *room, {{"t", "group_photo"}, {"room", room->id}, {"avatar", room->photo}});
}

// A new profile card: kept for the account and passed to everyone who shares
// a room with the user.
void on_card(Server& server, const std::string& user, const nlohmann::json& m) {
  auto value = m.find("card");
  if (value == m.end()) return;
  // The card is parsed before any lock is taken, and an invalid one changes nothing and gets no
  // reply.
  auto card = card_from_value(*value);
  if (!card) return;
  {
    std::lock_guard lock(server.mutex);
    auto account = server.accounts.find(user);
    if (account == server.accounts.end()) return;
    account->second.card = *card;
  }
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  const nlohmann::json out = card_to_value(*card);
  // The message names its room, so it is sent once for each shared room: someone in two rooms with
  // the user gets it twice, with different ids. The user gets it as well.
  for (auto& [id, room] : book.rooms)
    if (has_member(room, user))
      to_members(book, room, {{"t", "card"}, {"room", id}, {"name", user}, {"card", out}});
  std::printf("card %s\n", user.c_str());
  std::fflush(stdout);
}

}  // namespace

// The account state the client shows on its settings pages.
nlohmann::json privacy_message(ChatBook& book, const std::string& user) {
  // The contains check comes first because indexing would create an empty entry and the client
  // would get null instead of the five defaults. The flags and the block list below are indexed
  // directly and do create entries, so the caller must hold the book's lock.
  nlohmann::json settings = book.privacy.contains(user) ? book.privacy[user]
                                                        : nlohmann::json{{"no_requests", false},
                                                                         {"no_calls", false},
                                                                         {"hide_profile", false},
                                                                         {"hide_activity", false},
                                                                         {"hide_reads", false}};
  const AccountFlags& flags = book.account_flags[user];
  return {{"t", "privacy"},         {"remaining", flags.remaining},
          {"settings", settings},   {"blocked", book.blocked[user]},
          {"factor", flags.factor}, {"mail_enabled", flags.mail_enabled},
          {"email", flags.email}};
}

namespace {

void on_privacy(Server& server, const std::string& user, const nlohmann::json& m) {
  auto settings = m.find("settings");
  if (settings == m.end() || !privacy_from_value(*settings)) return;
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  // What is stored is rebuilt from the parsed settings and not copied from the request.
  book.privacy[user] = privacy_to_value(*privacy_from_value(*settings));
  send_to(book, user, privacy_message(book, user));
}

void on_block(Server& server, const std::string& user, const nlohmann::json& m) {
  const std::string name = text_of(m, "name");
  if (name.empty() || name == user) return;
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  auto& list = book.blocked[user];
  // Erasing first serves both directions: "off" is then done, and a repeated "on" cannot list the
  // name twice.
  std::erase(list, name);
  const bool on = m.value("on", false);
  if (on) list.push_back(name);
  std::printf("block %s %s %s\n", user.c_str(), name.c_str(), on ? "on" : "off");
  std::fflush(stdout);
  send_to(book, user, privacy_message(book, user));
}

}  // namespace

// Makes the book on first use. It takes server.mutex itself, so handlers call it before they lock
// anything; the returned reference is then used under the book's own lock.
ChatBook& chat_book(Server& server) {
  std::lock_guard lock(server.mutex);
  if (!server.chat) server.chat = std::make_shared<ChatBook>();
  return *server.chat;
}

void chat_signed_in(Server& server, const SignedIn& signed_in) {
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  const std::string& user = signed_in.session->user;
  // Set before the announcements, so that the user is shown as online and receives their own rooms
  // through them. An earlier sign-in of the same account is replaced.
  book.online[user] = ChatReader{signed_in.session, signed_in.connection.outgoing};
  for (auto& [id, room] : book.rooms)
    if (has_member(room, user)) announce(book, room);
  // Requests stay pending until answered, so those that came while the user was away are delivered
  // here, and unanswered ones are repeated at each sign-in.
  for (const std::string& asker : book.requests[user])
    send_to(book, user, {{"t", "request"}, {"name", asker}});
}

void chat_signed_out(Server& server, const SignedIn& signed_in) {
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  const std::string& user = signed_in.session->user;
  // A newer sign-in of the account may have taken the place already.
  auto it = book.online.find(user);
  // Sessions are compared, not names. If a second sign-in replaces the first and the first
  // connection then closes, the entry holds the second session, the test fails and the user stays
  // online.
  if (it == book.online.end() || it->second.session != signed_in.session) return;
  book.online.erase(it);
  for (auto& [id, room] : book.rooms)
    if (has_member(room, user)) announce(book, room);
}

void announce_room(ChatBook& book, const ChatRoom& room) {
  announce(book, room);
}

// The room is erased when its last member goes, so the reference must not be used after this call.
void remove_member(ChatBook& book, ChatRoom& room, const std::string& user) {
  leave(book, room, user);
}

void send_to_user(ChatBook& book, const std::string& user, const nlohmann::json& message) {
  send_to(book, user, message);
}

// Counts from 1 and agrees with the ids in the "members" message: the second member gets 2. 0
// means the user is not a member.
std::uint64_t member_slot(const ChatRoom& room, const std::string& user) {
  const auto it = std::find(room.members.begin(), room.members.end(), user);
  return it == room.members.end() ? 0 : static_cast<std::uint64_t>(it - room.members.begin()) + 1;
}

// A game activity goes to every other member of the sender's rooms, unless
// the sender hides it; "game" must be an object with a title or null.
void on_activity(Server& server, const std::string& user, const nlohmann::json& m) {
  auto game = m.find("game");
  auto elapsed = m.find("elapsed");
  if (game == m.end() || elapsed == m.end()) return;
  // Both must be null, which ends the activity, or both set; a title without a time, or the
  // reverse, is dropped.
  if (game->is_null() != elapsed->is_null()) return;
  if (!game->is_null() &&
      (!game->is_object() || !game->contains("title") || !elapsed->is_number_unsigned()))
    return;
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  auto privacy = book.privacy.find(user);
  if (privacy != book.privacy.end() && privacy->second.value("hide_activity", false)) return;
  // A set, so that someone who shares several rooms with the user gets the activity once.
  std::set<std::string> peers;
  for (const auto& [id, room] : book.rooms)
    if (std::find(room.members.begin(), room.members.end(), user) != room.members.end())
      peers.insert(room.members.begin(), room.members.end());
  peers.erase(user);
  const nlohmann::json out = {
      {"t", "activity"}, {"name", user}, {"game", *game}, {"elapsed", *elapsed}};
  for (const std::string& peer : peers)
    send_to(book, peer, out);
}

bool is_room_member(const ChatBook& book, const std::string& room, const std::string& user) {
  auto it = book.rooms.find(room);
  return it != book.rooms.end() && has_member(it->second, user);
}

// Whether the author belongs to the room is not checked here; is_room_member answers that. False
// means the room or the channel does not exist, and then nothing is posted. A missing "ch" means
// channel 0.
bool post_file(ChatBook& book, const std::string& room_id, const std::string& author,
               const nlohmann::json& upload, const nlohmann::json& file) {
  auto it = book.rooms.find(room_id);
  if (it == book.rooms.end()) return false;
  ChatRoom& room = it->second;
  const std::uint64_t ch = upload.value("ch", std::uint64_t{0});
  if (ch >= room.channels.size()) return false;
  nlohmann::json reply = nullptr;
  // The upload names only the mid of the quoted post; name and text are copied from the post as it
  // is now, so later edits do not reach the quote. If that post is gone, the file is posted
  // without a reply.
  if (const std::string mid = upload.value("reply", std::string()); !mid.empty()) {
    if (ChatPost* quoted = post_of(room, mid))
      reply = {{"mid", quoted->mid}, {"name", quoted->author}, {"text", quoted->message["text"]}};
  }
  nlohmann::json extra = {{"file", file}};
  if (const std::string preview = upload.value("preview", std::string()); !preview.empty())
    extra["preview"] = preview;
  // A length of 0 counts as absent, so an ordinary file carries no voice_ms key.
  if (const auto ms = upload.value("voice_ms", std::uint64_t{0}); ms != 0) extra["voice_ms"] = ms;
  post_into(book, room, author, ch, upload.value("caption", std::string()), reply,
            upload.value("silent", false), std::nullopt, &extra);
  return true;
}

// The keys are the "t" values of requests. "delete_post" removes one post, while "remove" leaves
// or deletes a whole group. The map is built on the first call, and that is thread-safe for a
// local static.
const std::map<std::string, ChatHandler>& chat_handlers() {
  static const std::map<std::string, ChatHandler> handlers = {
      {"activity", on_activity},
      {"answer", on_answer},
      {"block", on_block},
      {"card", on_card},
      {"privacy", on_privacy},
      {"channel", on_channel},
      {"chat", on_chat},
      {"create", on_create},
      {"delete_post", on_delete},
      {"edit", on_edit},
      {"find", on_find},
      {"forward", on_forward},
      {"group_photo", on_group_photo},
      {"history", on_history},
      {"join", on_join},
      {"moderate", on_moderate},
      {"profiles", on_profiles},
      {"publish_key", on_publish_key},
      {"react", on_react},
      {"remove", on_remove},
      {"seen", on_seen},
  };
  return handlers;
}

}  // namespace lumeko::test_server
