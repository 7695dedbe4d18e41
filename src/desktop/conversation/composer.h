// The composer at the bottom of the conversation pane: the transfer row, the
// reply strip, the composer box with the draft field (or a read-only
// notice), and the send path that seals every text for the room's members
// before it leaves, or hands the pending attachment to an upload.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/state.h"
#include "gui/context.h"
#include "gui/geometry.h"

namespace lumeko {

// [SECTION] geometry (points)

inline constexpr float kComposerBand = 91, kTransferRow = 54, kTransferGap = 8;
inline constexpr float kReplyStrip = 50, kReplyGap = 3;

// [SECTION] texts

inline constexpr std::string_view kReadOnlyText = "Канал доступен для чтения";
inline constexpr std::string_view kRestrictedText = "Личная связь ограничена";
inline constexpr std::string_view kSendTip = "Отправить · ПКМ без уведомления";

// [SECTION] decisions

// The notice that replaces the composer box, if any.
std::optional<std::string_view> read_only_notice(const SessionState& session, const Room& room);
// The draft field's hint.
std::string draft_hint(const DesktopState& desktop, const ChatTarget& chat, const Room& room);

// The transfer row's texts and, for a running job, its progress 0..1.
struct TransferRow {
  std::string title;
  std::string subtitle;
  std::optional<float> progress;
};
std::optional<TransferRow> transfer_row(const DesktopState& desktop, const Room& room,
                                        std::string_view room_id);

// What the user did this frame that may send.
struct SendInputs {
  bool dialog_open = false;
  bool call_offer = false;
  bool field_gave_up_focus = false;
  bool enter_pressed = false;
  bool secondary_click_in_send = false;
  bool pointer_over_send = false;
  bool send_clicked = false;
};
// None: nothing sends this frame; otherwise the silent flag of the send.
std::optional<bool> send_trigger(const SendInputs& in);

// The request of a text send; `send_command` writes its keys in ascending
// order ("ch", "reply", "room", "silent", "t", "text").
nlohmann::json chat_request(std::string_view room_id, std::uint64_t channel,
                            std::string_view sealed_text, const std::optional<Quote>& reply,
                            bool silent);

enum class SendResult : std::uint8_t {
  nothing,          // an empty draft and no attachment
  waiting,          // a paste is still being prepared
  sealing_failed,   // shown; nothing cleared
  text_sent,        // draft and reply target cleared
  text_not_queued,  // shown; the draft stays for another try
  upload_started,   // the attachment became the transfer job
  upload_refused,   // shown; draft, reply and attachment stay
};
// The send path for the open chat; every failure leaves its text in the toast.
SendResult send_draft(DesktopState& desktop, const ChatTarget& chat, bool silent);

// [SECTION] drawing

// The lower sections of the conversation pane, laid out upward from its
// bottom; the result is the top of the highest of them.
float conversation_lower_sections(DesktopState& desktop, GuiContext& ctx, Rect pane,
                                  const ChatTarget& chat);

}  // namespace lumeko
