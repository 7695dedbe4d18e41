// The sign-in tasks the sign-in screen starts: each runs on the async run
// time, puts exactly one outcome into its reply slot (or none when cancelled)
// and then wakes the UI.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "net/login_session.h"
#include "net/reply_slot.h"
#include "net/runtime.h"

namespace lumeko {

// A successful sign-in, or the Russian text of why it failed.
using SignInReply = std::variant<LoginResult, std::string>;
// None: the server confirmed the reset mail; else the failure text.
using ResetReply = std::optional<std::string>;

// Wakes the UI from a task: posts the paint message to the window hidden in the
// tray, else asks the GUI for a new frame. Called once after each delivery.
using WakeUi = std::function<void()>;

// The pause before attempt n (counted from 1).
int backoff_pause(std::uint64_t attempt);

inline constexpr std::string_view sign_in_timeout_text = "Не удалось связаться с Lumeko";

void sign_in_once(Runtime& runtime, std::string endpoint_text, std::string name,
                  std::string password, std::string recovery, std::string factor, bool create,
                  WakeUi wake_ui, ReplySender<SignInReply> reply, const SignInLimits& limits = {});

void sign_in_with_backoff(Runtime& runtime, std::string endpoint_text, std::string name,
                          const std::array<std::uint8_t, 32>& device_key, WakeUi wake_ui,
                          ReplySender<SignInReply> reply, const SignInLimits& limits = {});

void send_reset_mail(Runtime& runtime, std::string endpoint_text, std::string argument,
                     WakeUi wake_ui, ReplySender<ResetReply> reply,
                     const SignInLimits& limits = {});

// Whether a failed automatic attempt ends the loop (the text is delivered) or
// is retried; pause is the attempt's pause in schedule seconds.
bool final_sign_in_failure(std::string_view text, int pause);

}  // namespace lumeko
