// Short-lived connections of their own: the password-reset mail request, the
// update session, transfer sessions and the in-memory download of one
// attachment. The asynchronous operations are in net/sessions_asio.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "net/network.h"

namespace lumeko {

// What the signed-in account lends to transfer jobs, copied into each.
struct TransferAuth {
  std::string endpoint_text;
  std::string user;
  noise::SecretKey device_key;
};

inline constexpr std::string_view reset_greeting = "lumeko-reset-v1 ";
inline constexpr std::string_view update_greeting = "lumeko-update-v1";

// [SECTION] texts shown to the user
inline constexpr std::string_view no_connection_text = "Нет соединения";
inline constexpr std::string_view connection_error_text = "Ошибка соединения";
inline constexpr std::string_view reset_unsupported_text = "Для сброса по почте обновите сервер";
inline constexpr std::string_view mail_unavailable_text =
    "Почта временно недоступна. Попробуйте позже.";
inline constexpr std::string_view update_no_key_text =
    "Не удалось установить защищённое соединение";
inline constexpr std::string_view transfer_connect_text = "Ошибка подключения";
inline constexpr std::string_view transfer_broken_text = "Передача прервана";
inline constexpr std::string_view cannot_reach_text = "Не удалось связаться с Lumeko";
inline constexpr std::string_view clip_size_text = "Проверьте размер вложения";
inline constexpr std::string_view transfer_error_text = "Ошибка передачи";
inline constexpr std::string_view size_mismatch_text = "Размер файла не совпадает";

}  // namespace lumeko
