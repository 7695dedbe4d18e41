// The conversation view's background jobs, the recorder's precedence and the
// favourites' actions without a window: every poll outcome of a transfer, the
// single transfer slot in both orders, a failed upload put back (also beside a
// new draft), a worker thread that cannot start, picked-file limits, and the
// jump of a favourite to its post. Worker threads run inline (a fake spawn),
// except where the paste and picture workers are shown waking the UI: there
// they run on threads of their own, also with the program's own services.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "app/file_services.h"
#include "desktop/conversation/favourites.h"
#include "desktop/conversation/jobs.h"
#include "desktop/conversation/voice_note.h"
#include "desktop/dialogs/dialogs.h"
#include "net/runtime.h"
#include "profile/attachments.h"
#include "session/session.h"
#include "tests/support/gui_harness.h"
#include "tests/support/session_fixture.h"

namespace lumeko {
namespace {

using namespace testing_support;

// The fixture opens this chat, and the tests use kTeam as the other one. That lets a job's room
// either match the chat on screen or differ from it, which decides whether its result may touch
// the composer.
const ChatTarget kBob{"d:anna:bob", "bob", false, false};
const ChatTarget kTeam{"g:team", "team", true, false};

// The fixture replaces the services that would start threads and transfers with fakes and keeps
// the sending end of each fake transfer. A test puts a job in place, answers or drops its sender,
// and then runs one frame to see what poll_background_jobs does with the result.
class Jobs : public ::testing::Test {
 public:
  Jobs() : client("anna", folder), h({400, 300}) {
    // The state moves out of client here, so from now on the session is read and changed through
    // desktop.session_state. client stays in use for pushing server messages and for collecting
    // what was sent.
    desktop = new_desktop_state(std::move(client.state));
    feed(members_message(kBob.room, "bob", {member_value("anna"), member_value("bob")}));
    feed(members_message(kTeam.room, "team", {member_value("anna"), member_value("bob")},
                         {"general", "news"}));
    open_chat(desktop, kBob);
    // Discards what opening the chat sent, so that later checks see just the messages of their own
    // action.
    client.take_sent();
    // The work runs before spawn returns, so its reply is already waiting when the starting
    // function comes back and a single poll() picks it up. When threads_start is false the work is
    // dropped without running, as with a thread that could not be created.
    desktop.files.spawn = [this](std::function<void()> work) {
      if (!threads_start) return false;
      work();
      return true;
    };
    // Records the request for inspection and hands its source on to the job. A failed upload can
    // be put back in the composer only from that copy.
    desktop.files.start_upload = [this](UploadRequest r) -> Result<TransferJob> {
      uploads.push_back(r);
      return job(r.room, true, r.channel, r.source);
    };
    desktop.files.start_download = [this](TransferAuth, std::string, FileInfo f,
                                          std::filesystem::path) -> Result<TransferJob> {
      downloads.push_back(f);
      return job(kBob.room, false, 0, std::nullopt);
    };
  }
  // A pushed message has no effect until the moved state is polled, so both steps belong together.
  // The constructor relies on this to have both rooms known before it opens one.
  void feed(const nlohmann::json& message) {
    client.push(message);
    poll_server_messages(desktop.session_state, std::nullopt);
  }
  // Builds a running transfer that ends only when the test says so. Its sender goes to the end of
  // outcomes, so outcomes.back() belongs to the newest job, including one that the code under test
  // started through the fakes.
  TransferJob job(std::string room, bool upload, std::uint64_t channel,
                  std::optional<DraftAttachment> a) {
    auto [sender, receiver] = make_reply<TransferOutcome>();
    outcomes.push_back(std::move(sender));
    TransferJob j;
    j.file_name = "f";
    j.room = std::move(room);
    j.upload = upload;
    j.channel = channel;
    j.reply = std::move(receiver);
    j.attachment = std::move(a);
    return j;
  }
  // The polling function needs a GuiContext, so it is called from inside a harness frame; nothing
  // else of the desktop is drawn.
  void poll() {
    h.frame([&](GuiContext& ctx) { poll_background_jobs(desktop, ctx, true); });
  }
  // Writes size bytes of 'x' whatever the extension, so a .png made here is a picture by name
  // alone. The temporary stream closes at the end of its statement, which puts the content on disk
  // before the path is returned. An existing file of that name is overwritten.
  std::filesystem::path file(const std::string& name, std::size_t size) {
    const auto path = folder.root / name;
    std::ofstream(path) << std::string(size, 'x');
    return path;
  }
  Room& room(const ChatTarget& c) { return desktop.session_state.rooms.at(c); }
  // No toast reads as an empty string, so comparing with "" checks that no notice was shown.
  std::string toast() const { return desktop.toast ? desktop.toast->message : ""; }
  std::vector<SoundKind> sounds() {
    return static_cast<FakeAudioEngine&>(*desktop.session_state.audio).played;
  }

  // Declared first because client is built from it; members are destroyed in reverse, so the
  // folder also outlives the client and the desktop.
  TempFolder folder;
  TestClient client;
  test::GuiHarness h;
  DesktopState desktop;
  // Read at each spawn call, so a test can change it at any time after construction.
  bool threads_start = true;
  std::vector<UploadRequest> uploads;
  std::vector<FileInfo> downloads;
  std::vector<ReplySender<TransferOutcome>> outcomes;
};

// Each row fills the single transfer slot, ends the transfer in one of three ways and polls once.
// In the batch row the finished upload was on channel 0 while the batch holds {1, true}, so seeing
// channel 1 and silent on the next request proves they came from the batch. next.png is then
// uploading, last.txt is still waiting, and no toast appears because the batch is not finished.
TEST_F(Jobs, EveryTransferOutcome) {
  struct Case {
    const char* what;
    bool upload;
    bool batch_waiting;
    int outcome;  // 0 success, 1 error text, 2 ended without a reply
    std::string toast;
    bool next_started;
  } cases[] = {
      {"download saved", false, false, 0, "Файл сохранён", false},
      {"upload sent", true, false, 0, "Файл отправлен", false},
      {"upload of a batch", true, true, 0, "", true},
      {"upload failed", true, true, 1, "Сервер отказал", false},
      {"task ended without a reply", false, false, 2, "Передача прервана", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desktop.toast.reset();
    uploads.clear();
    desktop.transfer = job(kBob.room, c.upload, 0, std::nullopt);
    // Set for every row, also those with no files waiting: a leftover batch entry alone must not
    // start another upload.
    desktop.batch = std::pair<std::uint64_t, bool>{1, true};
    desktop.picked_files.clear();
    if (c.batch_waiting) desktop.picked_files = {file("next.png", 10), file("last.txt", 10)};
    if (c.outcome == 0) outcomes.back().send(std::nullopt);
    if (c.outcome == 1) outcomes.back().send(std::string("Сервер отказал"));
    // Destroying the sender without sending is how a task that died looks to the receiver. The
    // poll has to notice this, or the slot would stay occupied for good.
    if (c.outcome == 2) outcomes.pop_back();
    poll();
    EXPECT_EQ(toast(), c.toast);
    EXPECT_EQ(desktop.transfer.has_value(), c.next_started);
    if (c.next_started) {
      ASSERT_EQ(uploads.size(), 1u);
      EXPECT_EQ(uploads[0].channel, 1u) << "the batch's channel";
      EXPECT_TRUE(uploads[0].silent) << "the batch's silent flag";
      // The kind follows from the file name here, since the content is not a real picture.
      EXPECT_EQ(uploads[0].source.kind, DraftAttachment::Kind::image_file);
      EXPECT_EQ(uploads[0].caption, "");
      EXPECT_EQ(desktop.picked_files.size(), 1u);
    }
    // A failure drops the files still waiting instead of trying them: in the failed upload row
    // both next.png and last.txt go.
    if (c.outcome != 0) {
      EXPECT_TRUE(desktop.picked_files.empty());
    }
    desktop.transfer.reset();
  }
}

// The dialog may be answered after an upload has taken the transfer slot. The save is then refused
// with a notice, because overwriting the slot would destroy the upload's receiver and so cancel
// it.
TEST_F(Jobs, ASaveChosenDuringAnUploadKeepsTheUpload) {
  desktop.transfer = job(kBob.room, true, 0, std::nullopt);
  auto [sender, receiver] = make_reply<FileDialogReply>();
  desktop.file_dialog_job = std::move(receiver);
  sender.send(FileDialogReply{kBob, FileInfo{"f1", "photo.jpg", 10}, {folder.root / "photo.jpg"}});
  poll();
  EXPECT_EQ(toast(), kTransferBusyText);
  EXPECT_TRUE(downloads.empty());
  ASSERT_TRUE(desktop.transfer);
  EXPECT_TRUE(desktop.transfer->upload);
  // The result of send tells whether the receiver still exists, so this checks the original job
  // itself and not merely that some upload sits in the slot.
  EXPECT_TRUE(outcomes.back().send(std::nullopt)) << "the upload was not cancelled";
}

// Passing a FileInfo makes the dialog a save dialog that offers the file's own name. An empty
// answer counts as a cancelled dialog and must leave the transfer slot free.
TEST_F(Jobs, ASaveWithNothingRunningStartsTheDownload) {
  open_file_dialog(desktop, kBob, FileInfo{"f1", "photo.jpg", 10});
  poll();  // the fake dialog was cancelled: nothing starts
  EXPECT_TRUE(downloads.empty());
  desktop.files.pick_files = [&](bool save, const std::string& name) {
    EXPECT_TRUE(save);
    EXPECT_EQ(name, "photo.jpg");
    return std::vector<std::filesystem::path>{folder.root / "photo.jpg"};
  };
  open_file_dialog(desktop, kBob, FileInfo{"f1", "photo.jpg", 10});
  poll();
  ASSERT_EQ(downloads.size(), 1u);
  ASSERT_TRUE(desktop.transfer);
  EXPECT_FALSE(desktop.transfer->upload);
}

// The attachment and the reply target come back in both rows, but the caption returns only into an
// empty draft. With "новый текст" already typed, "подпись" is not restored, so the user's newer
// text is kept.
TEST_F(Jobs, AFailedUploadComesBackAlsoBesideANewDraft) {
  DraftAttachment note;
  note.kind = DraftAttachment::Kind::voice_note;
  note.bytes = std::make_shared<const std::vector<std::uint8_t>>(4800, 1);
  struct Case {
    const char* what;
    std::string draft;
    std::string expected_draft;
  } cases[] = {{"empty draft", "", "подпись"}, {"new draft", "новый текст", "новый текст"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desktop.transfer = job(kBob.room, true, 0, note);
    desktop.transfer->reply_to = Quote{"m1", "bob", "вопрос"};
    // The caption is held on the desktop beside the job, so it has to be set separately to imitate
    // an upload that was sent with text.
    desktop.transfer_caption = "подпись";
    room(kBob).draft = c.draft;
    room(kBob).reply_to.reset();
    desktop.attachment.reset();
    outcomes.back().send(std::string("Файл не принят"));
    poll();
    EXPECT_EQ(toast(), "Файл не принят");
    ASSERT_TRUE(desktop.attachment) << "the attachment was lost";
    EXPECT_EQ(desktop.attachment->kind, DraftAttachment::Kind::voice_note);
    EXPECT_EQ(room(kBob).draft, c.expected_draft);
    EXPECT_EQ(room(kBob).reply_to, (Quote{"m1", "bob", "вопрос"}));
  }
  // Another room's failed upload stays out of this composer.
  desktop.attachment.reset();
  desktop.transfer = job(kTeam.room, true, 0, note);
  outcomes.back().send(std::string("Файл не принят"));
  poll();
  EXPECT_FALSE(desktop.attachment);
}

// A failed start must leave the job slot empty as well as show the notice. No reply would ever
// clear a slot filled here, and a pending paste or file dialog also takes away the recorder
// control, as RecorderPrecedence shows.
TEST_F(Jobs, AThreadThatCannotStartShowsANotice) {
  threads_start = false;
  open_file_dialog(desktop, kBob);
  EXPECT_EQ(toast(), kWorkerFailedText);
  EXPECT_FALSE(desktop.file_dialog_job);
  desktop.toast.reset();
  desktop.paste_allowed = true;
  paste_attachment(desktop, 7);
  EXPECT_EQ(toast(), kWorkerFailedText);
  EXPECT_FALSE(desktop.paste_job);
}

TEST_F(Jobs, PasteAndPickedFiles) {
  desktop.files.paste_screenshot = [](std::uint32_t request) -> PasteResult {
    DraftAttachment a;
    a.kind = DraftAttachment::Kind::named_bytes;
    a.name = "screenshot-" + std::to_string(request) + ".png";
    a.bytes = std::make_shared<const std::vector<std::uint8_t>>(100, 1);
    return a;
  };
  paste_attachment(desktop, 3);
  EXPECT_FALSE(desktop.paste_job) << "no paste while another entry has the keys";
  desktop.paste_allowed = true;
  paste_attachment(desktop, 3);
  poll();
  ASSERT_TRUE(desktop.attachment);
  EXPECT_EQ(desktop.attachment->name, "screenshot-3.png");
  desktop.paste_allowed = true;
  // The first screenshot is still attached, so this paste is refused with a notice instead of
  // replacing it.
  paste_attachment(desktop, 4);
  EXPECT_EQ(toast(), kAttachmentBusyText);

  // Limits: 21 files, or one empty among two, queue nothing.
  desktop.attachment.reset();
  // The same path 21 times is enough, as it is the number of entries that breaks the limit.
  std::vector<std::filesystem::path> many(21, file("a.txt", 5));
  queue_picked_files(desktop, many);
  EXPECT_EQ(toast(), kPickLimitText);
  EXPECT_FALSE(desktop.attachment);
  desktop.toast.reset();
  // One empty file rejects the whole pick, so the valid b.txt is not attached either.
  queue_picked_files(desktop, {file("b.txt", 5), file("empty.txt", 0)});
  EXPECT_EQ(toast(), kPickLimitText);
  EXPECT_FALSE(desktop.attachment);
  queue_picked_files(desktop, {file("b.txt", 5), file("c.txt", 5)});
  ASSERT_TRUE(desktop.attachment);
  // The first file, b.txt, became the attachment and c.txt waits behind it.
  EXPECT_EQ(desktop.picked_files.size(), 1u);
  // The picked file vanishes before it is sent.
  std::filesystem::remove(folder.root / "b.txt");
  // The poll itself notices that the attached file is gone, before any send. It clears the waiting
  // files too, so c.txt does not move up into the composer by itself.
  poll();
  EXPECT_FALSE(desktop.attachment);
  EXPECT_TRUE(desktop.picked_files.empty());
  EXPECT_EQ(toast(), kAttachmentGoneText);
}

// How often the UI was woken, from any thread.
class WakeCount {
 public:
  void ring() {
    // The count changes under the mutex that reaches() waits with, so a ring cannot slip in
    // between its check and its sleep.
    std::lock_guard lock(mutex_);
    ++count_;
    rung_.notify_all();
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  // Waits until the count reaches n (bounded, not a pause).
  bool reaches(int n) {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so a ring that came earlier returns at once. False
    // means that the full 60 seconds passed without the count reaching n.
    return rung_.wait_for(lock, std::chrono::seconds(60), [&] { return count_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable rung_;
  int count_ = 0;
};

// Workers on threads of their own that wait for the test's go; they are let
// go and joined however the test ends.
struct HeldWorkers {
  // The gates must open before the joins, or a worker still waiting at its gate would block the
  // join forever. The joins are needed because destroying a joinable std::thread ends the program.
  ~HeldWorkers() {
    for (auto& go : gates)
      if (go) go->set_value();
    for (std::thread& t : threads)
      t.join();
  }
  std::shared_future<void> next_gate() {
    gates.push_back(std::make_unique<std::promise<void>>());
    return gates.back()->get_future().share();
  }
  void open(std::size_t i) {
    gates[i]->set_value();
    // The emptied slot tells the destructor that this gate is already open; a second set_value on
    // the same promise would throw.
    gates[i].reset();
  }
  std::vector<std::unique_ptr<std::promise<void>>> gates;
  std::vector<std::thread> threads;
};

// A held worker gives the test a frame in which the job is certainly still running. That frame
// must neither finish the job nor ask for quick repaints, since the worker's wake is what brings
// the next frame.
TEST_F(Jobs, PasteAndPictureWorkersWakeTheUiOnceTheirReplyIsIn) {
  WakeCount woken;
  HeldWorkers workers;
  std::shared_future<void> gate;
  desktop.files.spawn = [&](std::function<void()> work) {
    workers.threads.emplace_back(std::move(work));
    return true;
  };
  desktop.files.wake_ui = [&] { woken.ring(); };
  const auto named = [](std::string name) {
    DraftAttachment a;
    a.kind = DraftAttachment::Kind::named_bytes;
    a.name = std::move(name);
    a.bytes = std::make_shared<const std::vector<std::uint8_t>>(100, 1);
    return a;
  };
  desktop.files.paste_screenshot = [&, g = &gate](std::uint32_t request) -> PasteResult {
    g->wait();
    return named("screenshot-" + std::to_string(request) + ".png");
  };
  desktop.files.load_image_attachment = [&, g = &gate](const std::filesystem::path& path) {
    g->wait();
    return PasteResult(named(path.filename().string()));
  };
  // True when the last frame asked to be redrawn within half a second. A frame that asked for no
  // repaint gives false.
  const auto polls_soon = [&] {
    const auto& after = h.last_output().repaint_after;
    return after && *after < 0.5;
  };

  struct Case {
    const char* what;
    std::function<void()> start;
    std::string name;
  } cases[] = {
      {"paste",
       [&] {
         desktop.paste_allowed = true;
         paste_attachment(desktop, 5);
       },
       "screenshot-5.png"},
      {"picked image", [&] { queue_picked_files(desktop, {file("снимок.png", 10)}); },
       "снимок.png"},
  };
  // The number of wakes expected so far. WakeCount is never reset, so each case adds one to it.
  int rings = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desktop.attachment.reset();
    // The fakes read the gate through a pointer on the worker's thread, so the new gate has to be
    // in place before the worker starts.
    gate = workers.next_gate();
    c.start();
    ASSERT_TRUE(desktop.paste_job);
    poll();
    EXPECT_TRUE(desktop.paste_job);
    EXPECT_FALSE(polls_soon()) << "the frame polls for the worker";
    EXPECT_EQ(woken.count(), rings);
    workers.open(workers.gates.size() - 1);
    ASSERT_TRUE(woken.reaches(++rings)) << "the worker did not wake the UI";
    // One poll has to be enough. If the worker rang before sending its reply, this frame could
    // find nothing, and no further wake would follow.
    poll();
    EXPECT_FALSE(desktop.paste_job);
    ASSERT_TRUE(desktop.attachment);
    EXPECT_EQ(desktop.attachment->name, c.name);
  }

  // A paste left behind by a chat switch sends nothing and wakes nobody.
  desktop.attachment.reset();
  gate = workers.next_gate();
  desktop.paste_allowed = true;
  paste_attachment(desktop, 6);
  // Switching the chat drops the job and with it the receiver, while the worker is still held at
  // its gate.
  open_chat(desktop, kTeam);
  EXPECT_FALSE(desktop.paste_job);
  workers.open(workers.gates.size() - 1);
  // Only after the join is it certain that the worker will not ring any more, which makes the
  // unchanged count meaningful. The thread then leaves the list because joining it again in the
  // destructor would throw.
  workers.threads.back().join();
  workers.threads.pop_back();
  EXPECT_EQ(woken.count(), rings);
  poll();
  EXPECT_FALSE(desktop.attachment);
}

// The program's own services: a picked picture is made into an attachment on
// a thread of its own, which wakes the UI through the program's wake.
TEST_F(Jobs, TheProgramsPictureLoadWakesTheUi) {
  auto woken = std::make_shared<WakeCount>();  // the detached worker may outlive a failure
  Runtime runtime(1, 1);
  FileServices files = default_file_services();
  add_program_transfers(
      files, runtime, [woken] { woken->ring(); }, nullptr);
  // Replaces all the fixture's fakes at once, the inline spawn included, so the load below runs in
  // the background and has to be waited for.
  desktop.files = std::move(files);
  // A picture that can really be decoded is needed, as the attachment must come with a preview;
  // the 'x' files of file() would not do. The buffer holds 64 * 64 * 4 = 16384 bytes, four for
  // each pixel.
  RgbaImage picture;
  picture.width = picture.height = 64;
  picture.pixels.assign(64 * 64 * 4, 200);
  const auto png = encode_png(picture);
  ASSERT_TRUE(png);
  const auto path = folder.root / "фото.png";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));

  queue_picked_files(desktop, {path});
  ASSERT_TRUE(desktop.paste_job);
  ASSERT_TRUE(woken->reaches(1)) << "the program's picture load did not wake the UI";
  poll();
  ASSERT_TRUE(desktop.attachment) << toast();
  // The single picked picture arrives as bytes held in memory, unlike the image_file source that a
  // waiting batch file is uploaded with.
  EXPECT_EQ(desktop.attachment->kind, DraftAttachment::Kind::named_bytes);
  EXPECT_FALSE(desktop.attachment->preview.empty());
}

// With the inline spawn the path is already in the reply when the chat changes, so this covers an
// answer that arrived but was not yet polled. The second dialog, opened for the chat that stays
// open, shows that the same pick is otherwise accepted.
TEST_F(Jobs, AttachDialogAnsweredAfterAChatSwitchDropsThePaths) {
  desktop.files.pick_files = [&](bool, const std::string&) {
    return std::vector<std::filesystem::path>{file("doc.txt", 5)};
  };
  open_file_dialog(desktop, kBob);
  open_chat(desktop, kTeam);
  poll();
  EXPECT_FALSE(desktop.attachment);
  open_file_dialog(desktop, kTeam);
  poll();
  EXPECT_TRUE(desktop.attachment);
}

// Several states can hold at once but a single control is shown. A recording wins over a playing
// clip, and so does a fetch, while an attachment, call, transfer, paste or file dialog leaves no
// control at all.
TEST_F(Jobs, RecorderPrecedence) {
  struct Case {
    const char* what;
    void (*set)(DesktopState&);
    RecorderControl control;
  } cases[] = {
      {"idle", [](DesktopState&) {}, RecorderControl::record},
      {"recording, also over a playing clip",
       [](DesktopState& d) {
         d.chat_media.recorder = VoiceRecorder{};
         d.chat_media.playing_clip = "m1";
       },
       RecorderControl::recording},
      {"fetching over playing",
       [](DesktopState& d) {
         // Only the receiver is kept and the sender is destroyed at once. The control depends on
         // the job being present, not on whether an answer can still come.
         d.chat_media.clip_job = make_reply<ClipResult>().second;
         d.chat_media.playing_clip = "m1";
       },
       RecorderControl::stop_load},
      {"playing", [](DesktopState& d) { d.chat_media.playing_clip = "m1"; },
       RecorderControl::stop_play},
      {"attachment pending", [](DesktopState& d) { d.attachment = DraftAttachment{}; },
       RecorderControl::none},
      {"in a call", [](DesktopState& d) { d.session_state.voice_room = kBob; },
       RecorderControl::none},
      {"transfer", [](DesktopState& d) { d.transfer = TransferJob{}; }, RecorderControl::none},
      {"paste job", [](DesktopState& d) { d.paste_job = make_reply<PasteResult>().second; },
       RecorderControl::none},
      {"file dialog",
       [](DesktopState& d) { d.file_dialog_job = make_reply<FileDialogReply>().second; },
       RecorderControl::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears everything that a row may set, so that the control comes from the current row alone.
    desktop.chat_media = ChatMedia{};
    desktop.attachment.reset();
    desktop.transfer.reset();
    desktop.paste_job.reset();
    desktop.file_dialog_job.reset();
    desktop.session_state.voice_room.reset();
    c.set(desktop);
    EXPECT_EQ(recorder_control(desktop), c.control);
  }
}

// The lengths follow from 16-bit mono at 24000 samples a second, or 48000 bytes a second. The
// short recording has 48000 * 3 / 10 = 14400 bytes, which is 0.3 s and yields a text instead of a
// note; the good one has 48000 bytes, hence 1000 ms.
TEST_F(Jobs, ARecordingBecomesAWavNoteOrIsTooShort) {
  auto recording = [&](std::size_t bytes) {
    auto engine = std::make_unique<FakeAudioEngine>();
    Result<VoiceRecorder> r = start_voice_recording(std::move(engine), Sound{}, {});
    EXPECT_TRUE(r);
    // Fills the capture buffer directly, as if the microphone had delivered that many bytes of
    // silence.
    r->engine->capture->record_buffer->bytes.assign(bytes, 0);
    return finish_voice_recording(std::move(*r));
  };
  auto short_one = recording(2 * 24000 * 3 / 10);  // 0.3 s
  ASSERT_TRUE(std::holds_alternative<std::string>(short_one));
  auto good = recording(2 * 24000);  // 1 s
  ASSERT_TRUE(std::holds_alternative<RecordedVoice>(good));
  const RecordedVoice& v = std::get<RecordedVoice>(good);
  EXPECT_EQ(v.ms, 1000u);
  // The 44 bytes are the WAV header in front of the samples.
  ASSERT_EQ(v.wav->size(), 44u + 48000u);
  EXPECT_EQ(std::string(v.wav->begin(), v.wav->begin() + 4), "RIFF");
  // A WAV header stores the sample rate at offset 24, low byte first. The two low bytes are enough
  // for 24000: 192 + 93 * 256.
  EXPECT_EQ((*v.wav)[24] | ((*v.wav)[25] << 8), 24000) << "24 kHz";
  // A microphone that does not open: its text.
  auto failing = std::make_unique<FakeAudioEngine>();
  failing->capture_failure = "Проверьте громкость микрофона";
  Result<VoiceRecorder> r = start_voice_recording(std::move(failing), Sound{}, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Проверьте громкость микрофона");
}

// [SECTION] favourites

TEST_F(Jobs, FavouritesJumpToTheirPost) {
  auto& s = desktop.session_state;
  s.settings.bookmarks = {{kTeam.room, 1, "m9", "bob", "новости", std::nullopt},
                          {"g:gone", 0, "m2", "cid", "старое", std::nullopt},
                          {kBob.room, 0, "m1", "bob", "привет", std::nullopt}};
  // Hidden beforehand so that the jump below has something to undo; a post that stayed hidden
  // could not be shown.
  s.settings.hidden_posts = {"m9"};
  // No room "g:gone" was ever announced to this session, so the lookup gives null and callers must
  // check for it.
  EXPECT_EQ(favourite_chat(s, s.settings.bookmarks[1]), nullptr) << "Нет доступа";
  // Removing the second keeps the others in order, saved at once.
  EXPECT_FALSE(apply_favourite_action(desktop, RemoveFavourite{1}));
  ASSERT_EQ(s.settings.bookmarks.size(), 2u);
  EXPECT_EQ(s.settings.bookmarks[0].mid, "m9");
  EXPECT_EQ(s.settings.bookmarks[1].mid, "m1");

  // Another channel of the group: unhidden, switched, the pending attachment
  // dropped, the page around the post asked for.
  desktop.attachment = DraftAttachment{};
  // Empties the sent list so that the history requests read below come from the jump.
  client.take_sent();
  EXPECT_TRUE(apply_favourite_action(desktop, ShowInChat{kTeam, "m9", 1}));
  EXPECT_EQ(desktop.current_chat, kTeam);
  EXPECT_EQ(room(kTeam).channel, 1u);
  EXPECT_FALSE(desktop.attachment);
  EXPECT_FALSE(s.settings.hidden_posts.contains("m9"));
  const auto history = client.take_sent_of("history");
  // The last asks for the page around the post (opening the chat may ask for
  // its first page before).
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.back().value("anchor", ""), "m9");
  // The default of 99 makes a request without a channel fail here instead of passing by chance.
  EXPECT_EQ(history.back().value("ch", 99), 1);

  // A channel past the room's list.
  EXPECT_TRUE(apply_favourite_action(desktop, ShowInChat{kTeam, "m9", 2}));
  // The group was announced with general at 0 and news at 1, so index 2 has no channel. The action
  // still returns true, and the user learns the reason from the toast.
  EXPECT_EQ(toast(), kChannelGoneText);
}

}  // namespace
}  // namespace lumeko
