// Transfer sessions: uploads up to 25 MiB posted into their room, downloads
// of the room's stored files, as 0xFF items of at most 15600 bytes.
#include <cstdio>

#include "tests/server/chat_rooms.h"
#include "tests/server/server.h"

namespace lumeko::test_server {

namespace {

constexpr std::uint64_t max_file = 26214400;  // 25 MiB
// Counts file bytes alone: a full upload item is 15601 bytes long, as the 0xFF marker comes on
// top.
constexpr std::size_t chunk = 15600;
// Runs afresh for each awaited item, so a slow upload lasts as long as its items keep coming.
constexpr auto item_limit = std::chrono::seconds(30);

void print_line(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

bool is_text(const nlohmann::json& m, const char* key) {
  auto it = m.find(key);
  return it != m.end() && it->is_string();
}
// The JSON parser stores whole numbers without a minus as unsigned, so -1, 1.5 and "7" all fail
// here.
bool is_count(const nlohmann::json& m, const char* key) {
  auto it = m.find(key);
  return it != m.end() && it->is_number_unsigned();
}
bool is_flag(const nlohmann::json& m, const char* key) {
  auto it = m.find(key);
  return it != m.end() && it->is_boolean();
}

// Relies on transfer_refusal having accepted the request: the fields are read here without checks,
// and operator[] on a const object needs the key to exist.
asio::awaitable<void> serve_upload(Server& server, Connection& connection, const std::string& user,
                                   const std::string& room, const nlohmann::json& request) {
  const std::uint64_t size = request["size"].get<std::uint64_t>();
  // The item count never equals -1, so both interruptions stay off unless set below.
  int cut_after = -1, hold_after = -1;
  ChatBook& book = chat_book(server);
  {
    // The lock ends with this block, since holding a mutex across the co_awaits below would block
    // other sessions.
    std::lock_guard lock(book.mutex);
    // Only the first upload of a book is held; the state directory is needed because the releasing
    // marker file is looked up there.
    if (server.options.hold_upload_after >= 0 && !book.upload_held && server.options.state) {
      book.upload_held = true;
      hold_after = server.options.hold_upload_after;
    }
    // The upload counts against the limit at its start, whether or not it gets as far as the cut.
    if (server.options.cut_upload_after >= 0 &&
        book.uploads_cut < server.options.cut_upload_count) {
      ++book.uploads_cut;
      cut_after = server.options.cut_upload_after;
    }
  }
  Bytes data;
  data.reserve(size);
  int items = 0;
  while (data.size() < size) {
    if (items == cut_after) {
      print_line("upload-cut " + room + " " + user + " " + std::to_string(data.size()));
      co_return;  // the connection drops in the middle of the upload
    }
    if (items == hold_after) {
      print_line("upload-held " + room + " " + user + " " + std::to_string(data.size()));
      const auto marker = *server.options.state / "release-upload";
      asio::steady_timer timer(co_await asio::this_coro::executor);
      // Polls with a timer rather than a sleep, so the executor can run other work meanwhile.
      while (!std::filesystem::exists(marker)) {
        timer.expires_after(std::chrono::milliseconds(20));
        co_await timer.async_wait(asio::use_awaitable);
      }
    }
    auto got = co_await recv_item_until(connection.incoming,
                                        std::chrono::steady_clock::now() + item_limit);
    const auto* binary =
        got.status == RecvStatus::item ? std::get_if<BinaryItem>(&*got.value) : nullptr;
    // Each item must be exactly as long as what is due: 40000 bytes come as 15600, 15600 and 8800,
    // each plus the marker. So data never passes size and the loop ends exactly on it.
    const std::size_t due = std::min<std::uint64_t>(chunk, size - data.size());
    if (!binary || !binary->bytes || binary->bytes->size() != due + 1 ||
        (*binary->bytes)[0] != 0xFF) {
      print_line("upload-broken " + room + " " + user + " " + std::to_string(data.size()));
      // Only a wrong item gets an answer; when none arrived, the session just ends.
      if (got.status == RecvStatus::item) {
        WireItem answer{std::string("Ошибка передачи")};
        (void)connection.outgoing.try_send(answer);
      }
      co_return;  // nothing of a broken upload is kept
    }
    data.insert(data.end(), binary->bytes->begin() + 1, binary->bytes->end());
    ++items;
  }
  nlohmann::json file;
  {
    // Storing and posting share one lock, so no download can find the file before it is posted or
    // after the post has failed.
    std::lock_guard lock(book.mutex);
    const std::string id = "f" + std::to_string(++book.next_file);
    file = {{"id", id}, {"name", request["name"]}, {"size", size}};
    // The bytes are shared and const, so a download keeps reading them after the lock is gone.
    book.files[id] = StoredFile{room, request["name"].get<std::string>(),
                                std::make_shared<const Bytes>(std::move(data))};
    print_line("upload " + room + " " + user + " " + id + " " + std::to_string(size));
    if (!post_file(book, room, user, request, file)) {
      book.files.erase(id);
      WireItem answer{std::string("Канал не найден")};
      (void)connection.outgoing.try_send(answer);
      co_return;
    }
  }
  save_state(server);
  WireItem answer{std::string("ok")};
  (void)connection.outgoing.try_send(answer);
  // Keep the session until the client has read the answer and closes it.
  while (co_await recv_text(connection.incoming)) {
  }
}

// "name" holds the file id here, such as f3, not the name given at upload. The room check repeats
// the one in transfer_refusal, whose lock does not last until this runs.
asio::awaitable<void> serve_download(Server& server, Connection& connection,
                                     const std::string& room, const nlohmann::json& request) {
  std::shared_ptr<const Bytes> bytes;
  {
    ChatBook& book = chat_book(server);
    std::lock_guard lock(book.mutex);
    auto it = book.files.find(request["name"].get<std::string>());
    if (it != book.files.end() && it->second.room == room) bytes = it->second.bytes;
  }
  if (!bytes) co_return;
  for (std::size_t pos = 0; pos < bytes->size(); pos += chunk) {
    const std::size_t n = std::min(chunk, bytes->size() - pos);
    auto item = make_binary_item(std::span<const std::uint8_t>(bytes->data() + pos, n));
    if (co_await send_item(connection.outgoing, std::move(item))) co_return;
  }
  while (co_await recv_text(connection.incoming)) {
  }
}

}  // namespace

// An empty result lets the session go on, a text is the reason for refusal. Membership is checked
// before fields and files, so an outsider gets the same answer whatever the transfer asks for.
std::optional<std::string> transfer_refusal(Server& server, const std::string& user,
                                            const std::string& room,
                                            const nlohmann::json& request) {
  ChatBook& book = chat_book(server);
  std::lock_guard lock(book.mutex);
  const auto action = request.find("action");
  const bool upload = action != request.end() && *action == "upload";
  const bool download = action != request.end() && *action == "download";
  if (!upload && !download) return std::nullopt;  // other sessions check their own
  if (!is_room_member(book, room, user)) return std::string("Нет доступа к передаче");
  if (upload) {
    if (!is_text(request, "name") || !is_text(request, "caption") || !is_text(request, "preview") ||
        !is_text(request, "reply") || !is_count(request, "ch") || !is_count(request, "size") ||
        !is_count(request, "voice_ms") || !is_flag(request, "silent"))
      return std::string("Неверный запрос");
    const auto size = request["size"].get<std::uint64_t>();
    if (size < 1 || size > max_file) return std::string("Файл больше 25 МБ");
    return std::nullopt;
  }
  if (!is_text(request, "name") || !is_count(request, "size"))
    return std::string("Неверный запрос");
  auto it = book.files.find(request["name"].get<std::string>());
  // The size the client names must match the stored one; a mismatch is refused like an unknown id.
  if (it == book.files.end() || it->second.room != room ||
      it->second.bytes->size() != request["size"].get<std::uint64_t>())
    return std::string("Файл не найден");
  return std::nullopt;
}

asio::awaitable<void> serve_transfer_action(Server& server, Connection& connection,
                                            const std::string& user, const std::string& room,
                                            const nlohmann::json& request) {
  const auto action = request.find("action");
  if (action != request.end() && *action == "upload") {
    co_await serve_upload(server, connection, user, room, request);
  } else if (action != request.end() && *action == "download") {
    co_await serve_download(server, connection, room, request);
  } else {
    // Sessions of other kinds stay open until the client ends them.
    while (co_await recv_text(connection.incoming)) {
    }
  }
}

}  // namespace lumeko::test_server
