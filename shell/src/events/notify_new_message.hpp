// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_handle.hpp"
#include "core/client.hpp"
#include "platform/notifier.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace quorvale::events {

inline constexpr std::string_view NOTIFICATION_BODY = "You have a new message. Open Chat to reply.";
inline constexpr std::string_view NOTIFICATION_ACTION_ID = "open";
inline constexpr std::string_view NOTIFICATION_ACTION_LABEL = "Open conversation";
inline constexpr std::chrono::milliseconds NOTIFICATION_DISPLAY_TIME { 10000 };

// The one notification the program raises, the same for every message.
platform::Notification new_message_notification();

// Raises the new-message notification and returns at once; its answer
// comes on the main thread: activation brings the main window forward and
// then tells the pages to open `conversation`; a dismissal, an expiry or a
// failure does nothing. The permit goes back once the answer has been acted
// on, or with the answer when it can never come. No thread waits meanwhile,
// so pending notifications hold up no command. Safe from any thread.
void notify_new_message(AppHandle const& app, std::string const& conversation, NotificationPermit permit);

}
