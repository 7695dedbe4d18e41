// The signed-in desktop's state: the records of its screens, `DesktopState`
// (made once per sign-in and owned by the frame object), the queries every page
// asks, and the desktop-wide operations every page may run: opening and
// closing a dialog, the status toast, reactions and switching the open chat.
//
// Index of this header:
// - [SECTION] records of the desktop's screens
// - [SECTION] desktop state
// - [SECTION] desktop-wide operations
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "desktop/conversation/thumbs.h"
#include "desktop/fox/mascot.h"
#include "gui/context.h"
#include "gui/paint.h"
#include "gui/texture.h"
#include "kit/emoji_picker.h"
#include "media/ffmpeg.h"
#include "media/share_cells.h"
#include "media/transfer.h"
#include "net/reply_slot.h"
#include "overlay/overlay.h"
#include "records/post.h"
#include "records/result.h"
#include "session/state.h"
#include "settings/view.h"

namespace lumeko {

// [SECTION] records of the desktop's screens
// The screens that fill them in later keep these names; until then each holds
// what the frame and the dialogs window read.

// The open modal dialog; `none` when there is none.
enum class DialogKind : std::uint8_t {
  new_chat = 0,
  join_group = 1,
  create_group = 2,
  settings = 3,  // the settings window, not drawn by the dialogs window
  profile = 4,
  member_volume = 5,
  new_channel = 6,
  chat_details = 7,
  edit_message = 8,
  delete_message = 9,
  friend_request = 10,
  emoji = 11,
  confirm_remove = 12,
  screen_picker = 13,
  forward = 14,
  image_viewer = 15,
  group_admin = 16,
  favourites = 17,
  whats_new = 18,
  tour = 19,
  none = 255,
};
inline constexpr std::size_t kDialogKinds = 20;

// The composer's attachment (`DraftAttachment`), the running upload or
// download (`TransferJob`) and the upload's request are the transfer jobs'
// records (media/transfer.h).

struct ScreenShare;

// The task behind one screen share (capture or watching, encoding, transport);
// dropping it ends the task.
class ScreenShareTask {
 public:
  virtual ~ScreenShareTask() = default;
  // Stores the visible flag and takes the frame figures and the newest frame
  // into the share; the task's final text once it has stopped.
  virtual std::optional<std::string> poll(ScreenShare& share, bool visible) = 0;
  // Paints the newest frame stretched into the rectangle.
  virtual void paint_frame(const Painter& painter, const Rect& rect) = 0;
  // The quality in force and the traffic, as the task writes them.
  virtual std::shared_ptr<const ShareCells> cells() const = 0;
};

// Where screen shares come from: the call subsystem's, or a fake in tests.
class ScreenShareService {
 public:
  virtual ~ScreenShareService() = default;
  // Presents `screen` when `presenter` is none, else watches the presenter.
  virtual std::unique_ptr<ScreenShareTask> start(const TransferAuth& auth, const std::string& room,
                                                 const std::optional<std::string>& presenter,
                                                 std::optional<MonitorRect> screen,
                                                 std::optional<std::uint8_t> quality) = 0;
  // The monitors, sorted.
  virtual std::vector<MonitorRect> list_monitors() = 0;
};
// The service of a build without screen capture: no monitors, and every share
// stops at once without a text of its own.
std::shared_ptr<ScreenShareService> unavailable_screen_share();

// The chat a file dialog was opened for, the file to save (none: attach mode)
// and the chosen paths (empty: cancelled).
struct FileDialogReply {
  ChatTarget chat;
  std::optional<FileInfo> save;
  std::vector<std::filesystem::path> paths;
};

using PasteResult = std::variant<std::string, DraftAttachment>;  // error text or attachment

// The transfer tasks, the system's file dialog and clipboard, and the worker
// threads the conversation view starts for them. The program's are filled in
// where the desktop is made; tests put fakes in.
struct FileServices {
  std::function<Result<TransferJob>(UploadRequest)> start_upload;
  std::function<Result<TransferJob>(TransferAuth, std::string room, FileInfo,
                                    std::filesystem::path)>
      start_download;
  // Run on a worker thread: the chosen paths, empty when cancelled.
  std::function<std::vector<std::filesystem::path>(bool save, const std::string& file_name)>
      pick_files;
  // Run on a worker thread.
  std::function<PasteResult(std::uint32_t request)> paste_screenshot;
  std::function<PasteResult(const std::filesystem::path&)> load_image_attachment;
  // Starts a worker thread; false when none could be started.
  std::function<bool(std::function<void()>)> spawn;
  // Asks the UI for a frame, from any thread: the paste and picture workers
  // call it once their reply is in.
  std::function<void()> wake_ui;
  // Fetches a voice message (with its duration) or a picture of a room into
  // memory; none when no fetch could start.
  std::function<std::optional<ReplyReceiver<ClipFetch>>(TransferAuth, std::string room, FileInfo,
                                                        std::optional<std::uint64_t> voice_ms)>
      fetch_clip;
  // Fetches and decodes a thumbnail (decode empty: the viewer's decoding);
  // dropping the receiver aborts the fetch.
  std::function<ReplyReceiver<ThumbnailOutcome>(TransferAuth, std::string room, FileInfo,
                                                PictureDecode decode)>
      fetch_thumbnail;
  // The second engine a voice message is recorded on.
  std::function<std::unique_ptr<AudioEngine>()> make_recording_engine;
};
// Transfers that fail with a notice, no file dialog, no clipboard image, and
// detached worker threads.
FileServices default_file_services();

// The running screen share of the current voice room.
struct ScreenShare {
  std::string room;
  std::optional<std::string> presenter;  // none: the own screen is presented
  bool presenting = false;
  bool expanded = false;  // the watched screen fills the viewer window
  // The task's cells: the quality in force and the traffic.
  std::shared_ptr<const ShareCells> cells = std::make_shared<ShareCells>();
  float fps = 0;
  bool has_frame = false;  // a decoded frame is ready to paint
  std::unique_ptr<ScreenShareTask> task;
  // A watched stream closed without a word at this moment: the presenter
  // ended, or the connection dropped; the room's member list tells which.
  std::optional<Instant> stream_closed_at;
};

// The emoji and sticker dialog's picker: the kit's panel state (its reaction
// target is the room id and the message id) and the text field a chosen emoji
// goes into.
struct EmojiPickerState : PickerState {
  std::optional<WidgetId> insert_field;
};

// The voice message being recorded, with its own engine.
struct VoiceRecorder {
  std::unique_ptr<AudioEngine> engine;
  Instant started;
};

// An error text, a voice message's WAV bytes or a picture.
using ClipResult = ClipFetch;

struct ViewerImage {
  Texture texture;  // named "chat-photo"
  Vec2 size;        // pixels
  FileInfo file;
};

// The media of the open chat, reset as a whole when the open chat changes.
struct ChatMedia {
  std::uint64_t fetching_ms = 0;  // the announced duration of a voice message being fetched
  std::optional<ViewerImage> viewer_image;
  std::optional<VoiceRecorder> recorder;
  std::optional<std::string> playing_clip;  // the voice message's file id
  std::optional<ReplyReceiver<ClipResult>> clip_job;
  std::optional<std::string> fetching_clip;  // the file id the clip job fetches
  std::optional<FileInfo> fetching_file;     // the attachment the clip job fetches
};

struct StatusToast {
  Instant shown_at;
  std::string message;
};

struct EditTarget {
  ChatTarget chat;
  std::string mid;
  std::uint64_t revision = 0;
  std::string text;
  std::optional<Instant> sent_at;  // the edit is queued and waits for the server's copy
};
struct DeleteTarget {
  ChatTarget chat;
  std::string mid;
  std::uint64_t revision = 0;
};
struct ForwardTarget {
  ChatTarget chat;
  std::string mid;
};

using PickedFiles = std::vector<std::filesystem::path>;

class ImagePick;
// The owner's choice of a new group photo, while the system's dialog is open.
struct GroupPhotoPick {
  ChatTarget chat;
  std::shared_ptr<ImagePick> pick;
};

// [SECTION] desktop state

struct DesktopState {
  SessionState session_state;

  // Navigation of the sidebar and the main area.
  std::optional<ChatTarget> current_chat;
  bool groups_tab = false;
  bool friends_page = false;
  bool friends_online_only = false;
  bool unread_only = false;
  std::string chat_filter;
  std::string folder_filter;
  Instant page_switched_at;

  // Dialogs and windows.
  DialogKind dialog = DialogKind::none;
  Instant dialog_opened_at;
  bool focus_request = false;
  std::string dialog_input;
  std::string dialog_error;
  // The member card's removal or ban waiting for its confirmation ("kick:NAME").
  std::string moderation_pending;
  std::string friend_name;
  std::optional<std::string> profile_target;
  std::optional<EditTarget> edit_target;
  std::optional<DeleteTarget> delete_target;
  std::optional<ForwardTarget> forward_target;
  std::optional<GroupPhotoPick> group_photo_pick;
  std::optional<MonitorRect> share_screen_choice;
  std::optional<std::uint8_t> share_quality_choice;
  // The screen picker's monitors, sorted: read from the share service when
  // the picker opens, when its list is unfolded and when a share starts.
  std::vector<MonitorRect> share_monitors;
  std::uint64_t tour_page = 0;
  std::optional<SettingsView> settings_view;  // exactly while the settings window is open
  bool logout_requested = false;

  // Conversation view.
  bool search_open = false;
  std::string page_query;
  std::optional<Instant> query_edited_at;
  bool gallery_open = false;
  std::uint8_t gallery_tab = 0;

  ChatMedia chat_media;

  // Composer, attachments and transfers.
  std::optional<DraftAttachment> attachment;
  std::optional<TransferJob> transfer;
  std::string transfer_caption;
  std::deque<std::filesystem::path> picked_files;
  std::optional<std::pair<std::uint64_t, bool>> batch;  // channel, silent
  std::optional<ReplyReceiver<PasteResult>> paste_job;
  std::optional<ReplyReceiver<FileDialogReply>> file_dialog_job;
  FileServices files = default_file_services();
  // The window has the keyboard focus and no entry but the draft takes keys.
  bool paste_allowed = false;

  // Screen sharing.
  std::optional<ScreenShare> screen_share;
  std::shared_ptr<ScreenShareService> screen_service = unavailable_screen_share();
  bool video_fit = false;
  std::optional<Instant> viewer_active_at;

  // Pickers, thumbnails, overlay, mascot.
  EmojiPickerState picker;
  ThumbnailCache thumbnails;
  OverlayState overlay_state;
  FoxState fox_state;

  // Status and tray bookkeeping.
  std::optional<StatusToast> toast;
  std::optional<ChatTarget> notified_chat;
  Instant balloon_at;
  std::uint8_t tray_in_call = 2;  // 2: the tray was not told yet
  std::uint64_t tray_unread = 0;
};

// Writes the sign-in look from the session's theme, then moves the session in.
DesktopState new_desktop_state(SessionState session);

// The user is in the middle of something an update restart must not cut short.
bool desktop_busy(const DesktopState& desktop);

// The settings window's working theme while it is open, else the session's.
const Theme& active_theme(const DesktopState& desktop);
bool in_call(const DesktopState& desktop);
// The friend-request dialog may open: a request waits, streamer mode is off
// and the own screen is not shared.
bool may_show_friend_request(const DesktopState& desktop);

// Mute flag, the capture's counters and speaking mark, sound 10 or 11, and the
// own voice state to the server.
void toggle_microphone(DesktopState& desktop);

// The redraw cadence of the desktop (seconds).
inline constexpr double kCallRedraw = 0.110, kIdleRedraw = 1.0;
inline constexpr double kRecordingRedraw = 0.050, kPlayingRedraw = 0.065;
inline constexpr double kExpandedShareRedraw = 0.250;

// [SECTION] desktop-wide operations

// Empties the input and its error line; kind 3 gets a fresh settings view;
// a different kind restarts the fade-in and plays sound 6; asks for focus.
void open_dialog(DesktopState& desktop, DialogKind kind);
// Reads the monitors again from the share service into `share_monitors`.
void refresh_share_monitors(DesktopState& desktop);
// The close rules in their order: kind 18 and 19 record the version and save
// the settings (19 only the first time), kind 10 declines the request, then
// no dialog and the kind's targets cleared.
void close_dialog(DesktopState& desktop);

void show_status_toast(DesktopState& desktop, std::string_view text);
// {"t":"react","room","mid","emoji"}; sound 6, or the toast when not queued.
void send_reaction(DesktopState& desktop, const ChatTarget& chat, std::string_view mid,
                   std::string_view emoji);
// The only way the open chat changes; a new chat resets what was bound to the old.
void open_chat(DesktopState& desktop, std::optional<ChatTarget> target);
void reset_chat_media(DesktopState& desktop);

// A request the dialog acted on could not be queued.
inline constexpr std::string_view kRequestFailedText = "Не удалось отправить запрос";
inline constexpr std::string_view kReactionFailedText = "Не удалось отправить реакцию";
// The version whose notes "Что нового?" shows.
inline constexpr std::string_view kNotesVersion = "1.0.4";

}  // namespace lumeko
