// Side sessions: the password-reset mail, the update session with the signed
// manifest and the installer's blocks, and the opening of transfer sessions.
#include <sodium.h>

#include <charconv>
#include <fstream>

#include "tests/server/server.h"

namespace lumeko::test_server {

namespace {
// Also the unit of resuming: valid offsets are 0, 15600, 31200 and so on, below the installer's
// size.
constexpr std::size_t block_size = 15600;
constexpr auto reset_code_life = std::chrono::minutes(15);
}  // namespace

// Stores a fresh code in the account under the lock, then writes the mail from copies after
// releasing it, so file work does not hold up other sessions.
asio::awaitable<void> serve_mail_reset(Server& server, Connection connection, std::string name) {
  std::string code;
  std::string email;
  {
    std::lock_guard lock(server.mutex);
    auto found = server.accounts.find(name);
    if (found != server.accounts.end() && !found->second.email.empty()) {
      // 16 random bytes become a code of 32 hexadecimal digits.
      std::array<std::uint8_t, 16> random{};
      randombytes_buf(random.data(), random.size());
      code = to_hex(random);
      // Overwrites an earlier code, so only the newest mail's code remains in the account, with
      // its own 15 minutes.
      found->second.reset_code = code;
      found->second.reset_expires = std::chrono::system_clock::now() + reset_code_life;
      email = found->second.email;
    }
  }
  // The same answer whether or not the account exists or has a mail address.
  if (!code.empty())
    post_mail(server, name, "To: " + email + "\nКод для сброса пароля Lumeko: " + code + "\n");
  reply(connection, {{"t", "requested"}});
  co_return;
}

namespace {

// Notes a request of the update session in memory and, with a state folder,
// as a line of "update-requests.log" there, which tests wait for.
void note_update_request(Server& server, Installer& installer, const std::string& request) {
  // The caller holds the installer's mutex, which guards the list and keeps lines of parallel
  // sessions from mixing in the log.
  installer.requests.push_back(request);
  if (!server.options.state) return;
  // The temporary stream closes at the end of the statement, so the line is written out before the
  // request is answered.
  std::ofstream(*server.options.state / "update-requests.log", std::ios::app) << request << "\n";
}

}  // namespace

// Sends the manifest unasked, then answers "get" or "get N" requests in a loop. A finished
// download leaves the session open for another request; a malformed one ends it.
asio::awaitable<void> serve_update(Server& server, Connection connection) {
  if (!server.installer) {
    WireItem none{std::string("none")};
    (void)connection.outgoing.try_send(none);
    co_return;
  }
  Installer& installer = *server.installer;
  WireItem manifest{installer.manifest};
  (void)connection.outgoing.try_send(manifest);
  for (;;) {
    auto request = co_await recv_text(connection.incoming);
    if (!request) co_return;
    std::size_t offset = 0;
    if (request->rfind("get ", 0) == 0) {
      const char* first = request->data() + 4;
      const char* last = request->data() + request->size();
      // The whole rest of the text must be a number that fits: "get 15600" starts at the second
      // block, while "get ", "get 15600x" and "get 15601" end the session.
      auto [end, ec] = std::from_chars(first, last, offset);
      // Only block boundaries inside the file can be resumed from.
      if (ec != std::errc() || end != last || offset % block_size != 0 ||
          offset >= installer.bytes.size())
        co_return;
    } else if (*request != "get") {
      co_return;
    }
    // The faults for this request are settled into locals under the mutex, because the sending
    // below suspends and must not hold it.
    bool busy = false, refuse = false, corrupt = false;
    int cut_after = -1;
    {
      std::lock_guard lock(installer.mutex);
      note_update_request(server, installer, *request);
      UpdateFaults& f = installer.faults;
      // One request uses up either a busy answer, a refused resume or the download faults. With
      // one busy request and one cut set, the first "get" is told "busy" and the second is cut.
      if (f.busy_requests > 0) {
        --f.busy_requests;
        busy = true;
      } else if (offset != 0 && f.refused_resumes > 0) {
        --f.refused_resumes;
        refuse = true;
      } else {
        if (f.cut_downloads > 0) {
          --f.cut_downloads;
          cut_after = f.cut_after_blocks;
        }
        if (f.corrupt_downloads > 0) {
          --f.corrupt_downloads;
          corrupt = true;
        }
      }
    }
    if (busy) {
      WireItem answer{std::string("busy")};
      (void)connection.outgoing.try_send(answer);
      // The session stays open, so the client can ask again without reconnecting.
      continue;
    }
    if (refuse) co_return;
    int sent = 0;
    // sent counts the blocks of this download, not of the file. With a cut after 2 and offset
    // 15600, the blocks at 15600 and 31200 go out and then the session ends. A cut of -1 never
    // matches.
    for (std::size_t pos = offset; pos < installer.bytes.size(); pos += block_size, ++sent) {
      if (sent == cut_after) co_return;  // the connection drops mid-transfer
      // The last block may be shorter: 40000 bytes go out as 15600, 15600 and 8800.
      const std::size_t n = std::min(block_size, installer.bytes.size() - pos);
      // A copy, so that the corruption below does not reach the installer's bytes, which other
      // downloads share.
      Bytes block(installer.bytes.begin() + std::ptrdiff_t(pos),
                  installer.bytes.begin() + std::ptrdiff_t(pos + n));
      // Flips bits of the middle byte in the first block sent, leaving the length right, so only
      // the digest shows the damage.
      if (corrupt && sent == 0) block[n / 2] ^= 0x5A;
      auto item = make_binary_item(block);
      if (co_await send_item(connection.outgoing, std::move(item))) co_return;
    }
  }
}

// Checks the device key against the named user before asking transfer_refusal about the room, then
// answers "ok" or the refusal and hands over to the action.
asio::awaitable<void> serve_transfer(Server& server, AcceptedConnection accepted,
                                     nlohmann::json hello) {
  Connection& connection = accepted.connection;
  const auto user = hello.find("user");
  const auto room = hello.find("room");
  bool allowed = false;
  if (user != hello.end() && user->is_string() && room != hello.end() && room->is_string()) {
    // Held for the account lookup only and released before transfer_refusal and the transfer
    // itself.
    std::lock_guard lock(server.mutex);
    auto found = server.accounts.find(user->get_ref<const std::string&>());
    // The connection's device key must be one of that user's.
    allowed = found != server.accounts.end() && found->second.devices.count(accepted.client_key);
  }
  std::optional<std::string> refusal;
  // A malformed request, an unknown user and a foreign device get the same text, so the answer
  // does not tell which it was.
  if (!allowed) {
    refusal = "Нет доступа к передаче";
  } else {
    // get_ref throws on values that are not text; allowed is true only after both were checked.
    refusal = transfer_refusal(server, user->get_ref<const std::string&>(),
                               room->get_ref<const std::string&>(), hello);
  }
  WireItem answer{refusal ? *refusal : std::string("ok")};
  (void)connection.outgoing.try_send(answer);
  if (refusal) co_return;
  co_await serve_transfer_action(server, connection, user->get_ref<const std::string&>(),
                                 room->get_ref<const std::string&>(), hello);
}

}  // namespace lumeko::test_server
