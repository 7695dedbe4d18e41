// The session reader: moves the connection's items to the UI queue, handing
// voice items straight to the voice receiver while no text item waits.
#include "net/asio.h"
#include "session/session.h"

namespace lumeko {

// While earlier items wait for the UI, voice queues behind them instead of overtaking: with
// `pending` at 2 even a valid voice item goes to the UI.
ReaderRoute route_incoming(const WireItem& item, std::size_t pending) {
  if (pending != 0) return ReaderRoute::ui;
  return parse_voice_item(item) ? ReaderRoute::voice : ReaderRoute::ui;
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
      const auto view = parse_voice_item(item);
      receive_voice_item(*voice, view->room, view->records);
      continue;
    }
    // Counted before it is sent, so the UI cannot receive an item that `pending` does not yet
    // include.
    pending->fetch_add(1, std::memory_order_acq_rel);
    if (co_await send_item(ui, std::move(item))) co_return;  // the UI side has gone
    // A size of at most 1 means the queue held nothing before this item, or has been drained
    // since; a longer queue brings no further wake.
    if (ui.size() <= 1 && wake) wake();
  }
  // The sender is released before the wake, so the woken UI finds the queue already closed.
  ui.reset();
  if (wake) wake();
}

}  // namespace

void spawn_session_reader(SessionState& state, Runtime& runtime, WakeUi wake) {
  // A second run would take the UI queue itself as the connection's input, since `inbox` is
  // swapped below.
  if (state.reader) return;
  auto [ui_sender, ui_receiver] = make_queue<WireItem>(queue_slots);
  WireReceiver incoming = std::exchange(state.inbox, std::move(ui_receiver));
  auto pending = std::make_shared<std::atomic<std::size_t>>(0);
  spawn_task(runtime, pump_session_input(std::move(incoming), pending, state.audio->voice,
                                         std::move(ui_sender), wake));
  state.reader = ReaderHandle{pending, nullptr, &runtime, std::move(wake)};
}

}  // namespace lumeko
