// The session reader: moves the connection's items to the UI queue, handing
// voice items straight to the voice receiver while no text item waits.
#include "client.h"
#include "net_asio.h"

namespace lumeko {

// Sorts incoming items between two consumers from one task: well-formed voice items go straight to
// the voice receiver, everything else into a bounded queue that takes the place of the
// connection's own receiver. A shared count of items waiting in that queue picks the route, so
// while it is above zero voice queues up too and arrival order holds. The returned view borrows
// the payload's bytes and must not outlive them.
std::optional<VoiceItemView> parse_voice_item(std::span<const std::uint8_t> payload) {
  if (payload.size() < 2 || payload[0] != wire::binary_marker) return std::nullopt;
  const std::size_t name_length = payload[1];
  if (name_length < 1 || payload.size() < 2 + name_length) return std::nullopt;
  // With a 4-byte name the records start at offset 6; one to seven whole records pass, and a
  // partial one rejects the item.
  const std::size_t records = payload.size() - 2 - name_length;
  if (records < voice_record_size || records > 7 * voice_record_size ||
      records % voice_record_size != 0)
    return std::nullopt;
  const std::string_view room(reinterpret_cast<const char*>(payload.data() + 2), name_length);
  if (!valid_utf8(room)) return std::nullopt;
  return VoiceItemView{room, payload.subspan(2 + name_length)};
}

ReaderRoute route_incoming(const WireItem& item, std::size_t pending) {
  if (pending != 0) return ReaderRoute::ui;
  const auto* binary = std::get_if<BinaryItem>(&item);
  if (!binary || !binary->bytes || !parse_voice_item(*binary->bytes)) return ReaderRoute::ui;
  return ReaderRoute::voice;
}

namespace {

asio::awaitable<void> pump_session_input(WireReceiver incoming,
                                         std::shared_ptr<std::atomic<std::size_t>> pending,
                                         std::shared_ptr<SharedVoice> voice, WireSender ui,
                                         WakeUi wake) {
  for (;;) {
    auto next = co_await receive_until(incoming);
    if (next.status != RecvStatus::item) break;
    WireItem& item = *next.value;
    if (route_incoming(item, pending->load(std::memory_order_acquire)) == ReaderRoute::voice) {
      const auto& bytes = *std::get<BinaryItem>(item).bytes;
      // Dereferenced below without a check because routing has just parsed the same bytes
      // successfully.
      const auto view = parse_voice_item(bytes);
      receive_voice_item(*voice, view->room, view->records);
      continue;
    }
    // Counted before the send, so the item is already in the count when the UI can first take it.
    pending->fetch_add(1, std::memory_order_acq_rel);
    if (co_await send_item(ui, std::move(item))) co_return;  // the UI side has gone
    if (ui.size() <= 1 && wake) wake();
  }
  // The sender goes before the wake, so the woken UI can find the queue ended.
  ui.reset();
  if (wake) wake();
}

}  // namespace

void spawn_session_reader(SessionState& state, Runtime& runtime, WakeUi wake) {
  // A second call would put another queue behind the first, so it does nothing.
  if (state.reader) return;
  auto [ui_sender, ui_receiver] = make_queue<WireItem>(queue_slots);
  WireReceiver incoming = std::exchange(state.connection.incoming, std::move(ui_receiver));
  auto pending = std::make_shared<std::atomic<std::size_t>>(0);
  spawn_task(runtime, pump_session_input(std::move(incoming), pending, state.audio->voice,
                                         std::move(ui_sender), std::move(wake)));
  state.reader = ReaderHandle{pending, nullptr};
}

}  // namespace lumeko
