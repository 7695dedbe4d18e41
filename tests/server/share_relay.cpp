// The share relay. Prints, for tests: "share publish <room> <user>",
// "share watch <room> <user>", "share quality <room> <n>" (a presenter's
// confirmation), "share end <room> <user>" (a presenter left) and
// "share cut <room> <user>" (a watcher's session was dropped on purpose).
#include "tests/server/share_relay.h"

#include <algorithm>
#include <asio/experimental/awaitable_operators.hpp>
#include <cstdio>

#include "tests/server/chat_rooms.h"
#include "tests/server/server.h"

namespace lumeko::test_server {

namespace {

using namespace asio::experimental::awaitable_operators;

// Flushes after every line, since stdout to a pipe is buffered and a test waiting for the line
// would otherwise see it late.
void say(const char* what, const std::string& room, const std::string& detail) {
  std::printf("share %s %s %s\n", what, room.c_str(), detail.c_str());
  std::fflush(stdout);
}

// Does not suspend, so it may be called with the book's mutex held. The result of the send is
// dropped: a session that is gone is noticed by its own receive loop.
void send_text(WireSender& to, std::string t) {
  WireItem item{std::move(t)};
  (void)to.try_send(item);
}

// Works for one digit only; wishes are clamped to 0..2 in serve_share and confirmations to the
// same range in quality_of.
std::string quality_text(std::uint8_t q) {
  return std::string("q") + char('0' + q);
}

// The inverse of quality_text, strict about length and range: "q1" gives 1, while "q3", "q10" and
// binary items give nothing.
std::optional<std::uint8_t> quality_of(const WireItem& item) {
  const auto* t = std::get_if<std::string>(&item);
  if (!t || t->size() != 2 || (*t)[0] != 'q' || (*t)[1] < '0' || (*t)[1] > '2') return std::nullopt;
  return std::uint8_t((*t)[1] - '0');
}

// With the book's lock held: asks the presenter for the lowest wish.
void ask_quality(RoomShare& share) {
  // Starting from the presenter's own wish means watchers can only lower the quality. With a
  // presenter at 2 and watchers at 2 and 1 the result is 1; once the watcher at 1 has left, the
  // next call asks for 2 again.
  std::uint8_t q = share.presenter_wish;
  for (const auto& [id, w] : share.watchers)
    q = std::min(q, w.wish);
  // Compares with what was last asked, not with in_force, so a request the presenter has not
  // confirmed yet is not repeated.
  if (q == share.asked) return;
  share.asked = q;
  send_text(share.to_presenter, quality_text(q));
}

// Claims the room's share, relays the presenter's items to the watchers' queues and gives the
// share up at the end. The book's mutex is taken anew for each step and is not held across a
// co_await.
asio::awaitable<void> serve_presenter(Server& server, Connection& connection,
                                      const std::string& user, const std::string& room,
                                      std::uint8_t wish) {
  ChatBook& book = chat_book(server);
  std::uint64_t id = 0;
  {
    std::lock_guard lock(book.mutex);
    // Presenters and watchers draw from one counter. The id, not the user name, is what later
    // tells this share from a newer one in the same room.
    id = ++book.next_share_id;
    auto found = book.rooms.find(room);
    // The lookup creates an empty entry for a room without a share, so a refused non-member has to
    // erase it again below. A non-null pointer means somebody is presenting.
    std::shared_ptr<RoomShare>& share = book.shares[room];
    // Being in the room's current call is what counts here, not merely knowing the room.
    const bool member = found != book.rooms.end() && found->second.call.contains(user);
    if (!member || share) {
      send_text(connection.outgoing, member ? "Экран уже показывают" : "Нет доступа к передаче");
      if (!share) book.shares.erase(room);
      co_return;
    }
    share = std::make_shared<RoomShare>();
    share->presenter = user;
    share->presenter_id = id;
    share->to_presenter = connection.outgoing;
    // With the three values equal, ask_quality stays silent until a watcher wishes for less than
    // the presenter does.
    share->presenter_wish = share->asked = share->in_force = wish;
    // Queued while the lock is held, so the answer precedes any quality request that a new watcher
    // causes.
    send_text(connection.outgoing, "ok");
    announce_room(book, found->second);
  }
  say("publish", room, user);
  for (;;) {
    Received<WireItem> got = co_await receive_until(connection.incoming);
    if (got.status != RecvStatus::item) break;
    std::lock_guard lock(book.mutex);
    auto share = book.shares.find(room);
    // The share may have been removed or replaced during the wait; going on would feed another
    // presenter's watchers.
    if (share == book.shares.end() || !share->second || share->second->presenter_id != id) break;
    if (auto q = quality_of(*got.value)) {
      // The quality changes only on this confirmation. Present watchers are told through their
      // queues, later ones when they join.
      share->second->in_force = *q;
      for (auto& [wid, w] : share->second->watchers) {
        WireItem item{quality_text(*q)};
        (void)w.items.try_send(item);
      }
      say("quality", room, std::to_string(*q));
      continue;
    }
    // Text other than q0, q1 or q2 ends the share.
    if (!std::holds_alternative<BinaryItem>(*got.value)) break;
    // The outcome of one watcher's send is ignored, so it cannot hold up the others or the
    // presenter.
    for (auto& [wid, w] : share->second->watchers) {
      WireItem copy = *got.value;  // shares the bytes
      (void)w.items.try_send(copy);
    }
  }
  {
    std::lock_guard lock(book.mutex);
    auto share = book.shares.find(room);
    // After a break because of a foreign share, the entry in the book belongs to someone else and
    // must stay.
    if (share != book.shares.end() && share->second && share->second->presenter_id == id) {
      // Erasing the book's entry would not be enough: each watcher session holds its own
      // shared_ptr to the share, so the senders would live on and the watchers would wait for
      // items that never come.
      share->second->watchers.clear();  // their item queues close: their sessions end
      book.shares.erase(share);
      if (auto found = book.rooms.find(room); found != book.rooms.end())
        announce_room(book, found->second);
    }
  }
  say("end", room, user);
}

// Ends when the queue closes, a send fails or the cut is reached. With cut_after 3 it returns
// right after the third item; 0 turns the count off. Quality texts passing through the queue count
// as items too, but the opening "ok" and first quality do not, as they bypass it.
asio::awaitable<void> forward_items(QueueReceiver<WireItem>& items, WireSender& out,
                                    std::uint64_t cut_after) {
  std::uint64_t sent = 0;
  for (;;) {
    Received<WireItem> got = co_await receive_until(items);
    if (got.status != RecvStatus::item) co_return;
    if (co_await send_item(out, std::move(*got.value))) co_return;
    if (cut_after && ++sent >= cut_after) co_return;
  }
}

// Throws away what the watcher sends; its use is to finish when the connection does, even while no
// items are being relayed.
asio::awaitable<void> drain_client(WireReceiver& incoming) {
  for (;;) {
    Received<WireItem> got = co_await receive_until(incoming);
    if (got.status != RecvStatus::item) co_return;
  }
}

// Joins the room's share with a queue of its own, then forwards from that queue until the share,
// the connection or the configured item count ends it.
asio::awaitable<void> serve_watcher(Server& server, Connection& connection, const std::string& user,
                                    const std::string& room, std::uint8_t wish) {
  ChatBook& book = chat_book(server);
  std::uint64_t id = 0;
  auto [sender, receiver] = make_queue<WireItem>(4096);
  std::shared_ptr<RoomShare> share;
  {
    // Reading in_force and joining the watchers happen under one lock, so no confirmation can slip
    // in between and be missed.
    std::lock_guard lock(book.mutex);
    id = ++book.next_share_id;
    auto found = book.rooms.find(room);
    auto s = book.shares.find(room);
    if (found == book.rooms.end() || !found->second.call.contains(user) || s == book.shares.end() ||
        !s->second) {
      send_text(connection.outgoing, "Трансляция не найдена");
      co_return;
    }
    share = s->second;
    send_text(connection.outgoing, "ok");
    send_text(connection.outgoing, quality_text(share->in_force));
    // The share owns the only sender, so removing this entry closes the queue and ends
    // forward_items.
    share->watchers[id] = RoomShare::Watcher{user, wish, std::move(sender)};
    ask_quality(*share);
  }
  say("watch", room, user);
  const std::uint64_t cut = server.options.share_cut_after;
  // The first of the two to finish cancels the other; index 0 of the result means forwarding ended
  // first.
  auto ended = co_await (forward_items(receiver, connection.outgoing, cut) ||
                         drain_client(connection.incoming));
  // A closed queue means the presenter left, which is not a cut.
  const bool cut_now = cut && ended.index() == 0 && !receiver.closed();
  {
    std::lock_guard lock(book.mutex);
    // Harmless if the presenter has already cleared the map. If the share is still the room's
    // current one, the quality is worked out again, as this watcher may have been the one holding
    // it down.
    share->watchers.erase(id);
    auto live = book.shares.find(room);
    if (live != book.shares.end() && live->second == share) ask_quality(*share);
  }
  if (cut_now) say("cut", room, user);
}

}  // namespace

// Other actions, a missing one or one that is not text give false.
bool is_share_request(const nlohmann::json& hello) {
  const auto action = hello.find("action");
  return action != hello.end() && action->is_string() &&
         (*action == "publish" || *action == "watch");
}

// The caller must have checked that "user" and "room" are texts; get throws on other types.
asio::awaitable<void> serve_share(Server& server, Connection& connection, nlohmann::json hello) {
  const std::string user = hello["user"].get<std::string>();
  const std::string room = hello["room"].get<std::string>();
  const auto q = hello.find("quality");
  // A missing, negative or non-numeric quality leaves 2. The minimum is taken in 64 bits before
  // narrowing, so 256 becomes 2 and does not wrap to 0.
  std::uint8_t wish = 2;
  if (q != hello.end() && q->is_number_unsigned())
    wish = std::uint8_t(std::min<std::uint64_t>(q->get<std::uint64_t>(), 2));
  if (hello["action"] == "publish")
    co_await serve_presenter(server, connection, user, room, wish);
  else
    co_await serve_watcher(server, connection, user, room, wish);
}

}  // namespace lumeko::test_server
