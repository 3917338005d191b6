// Recordings: the GIF read back with giflib, frame by frame, and composed as a viewer
// shows it; the frames of a whole run; a full disk; a run ended by SIGTERM; the names a
// recording can be given (links, FIFOs, sockets, devices, directories).
#include "test_device.h"
#include "test_sources.h"
#include "traced_run.h"

#include "capture/recording.h"
#include "capture/recording_file.h"
#include "display/tour_drawing.h"
#include "keyboard/keyboard.h"
#include "machine/palette.h"
#include "machine/screen.h"
#include "pace/pace.h"
#include "search/tour_store.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Recordings are made into a fresh directory under a clock the tests set by hand, then read back
// and compared with the framebuffer. The fixture swaps fake_clock into the sources table, so a
// frame's delay follows from the values a test gives fake_ms. Most tests draw with plot_pixel,
// take frames with screen_present or screen_tick, close the recording, and pass the file to
// read_gif, whose composed picture must equal a copy from screen_now. Closing comes before
// reading, since the file gets its name only then. The SIGTERM test instead spawns the real
// program, which runs on its own clock.
extern char **environ;

namespace {

namespace fs = std::filesystem;

// The rectangle is in screen pixels and the delay in hundredths of a second. The delay and
// disposal stay at -1 when a frame has no graphics control block, a value that no expectation here
// accepts.
struct gif_frame {
    int left, top, width, height;
    int delay_cs;
    int disposal;
};

// The other members mean something only when ok is true: a file that can't be opened or parsed
// leaves the defaults, with no frames and an empty picture.
struct gif_read {
    bool ok = false;
    int width = 0, height = 0;
    int aspect = -1;
    std::vector<uint32_t> palette; // 0xRRGGBB
    std::vector<gif_frame> frames;
    std::vector<unsigned char> composed; // every frame laid over the one before
};

// DGifSlurp decodes the whole file at once, so a file cut off in the middle of a frame comes back
// with ok false rather than with the frames before the cut.
gif_read read_gif(const fs::path &path) {
    gif_read result;
    int error = 0;
    GifFileType *gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) return result;
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return result;
    }
    result.width = gif->SWidth;
    result.height = gif->SHeight;
    result.aspect = gif->AspectByte;
    if (gif->SColorMap != nullptr)
        for (int i = 0; i < gif->SColorMap->ColorCount; i++) {
            const GifColorType &c = gif->SColorMap->Colors[i];
            result.palette.push_back(static_cast<uint32_t>(c.Red) << 16 |
                                     static_cast<uint32_t>(c.Green) << 8 | c.Blue);
        }
    // 0xFF lies outside the 16-colour palette, so a pixel that no frame covers can't pass for a
    // drawn one when the picture is compared with the framebuffer.
    result.composed.assign(static_cast<size_t>(gif->SWidth) * gif->SHeight, 0xFF);
    for (int i = 0; i < gif->ImageCount; i++) {
        const SavedImage &image = gif->SavedImages[i];
        gif_frame frame{image.ImageDesc.Left,
                        image.ImageDesc.Top,
                        image.ImageDesc.Width,
                        image.ImageDesc.Height,
                        -1,
                        -1};
        GraphicsControlBlock control;
        if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK) {
            frame.delay_cs = control.DelayTime;
            frame.disposal = control.DisposalMode;
        }
        // Rows are copied one at a time because a frame may be narrower than the screen: its
        // raster is packed at its own width, while the composed picture steps by SWidth. Every
        // pixel is copied as it is, with no regard to a transparent colour.
        for (int y = 0; y < frame.height; y++)
            std::memcpy(
                &result.composed[static_cast<size_t>(frame.top + y) * gif->SWidth + frame.left],
                image.RasterBits + static_cast<size_t>(y) * frame.width,
                static_cast<size_t>(frame.width));
        result.frames.push_back(frame);
    }
    // Set last, so that ok also vouches for the palette, the frames and the composed picture.
    result.ok = true;
    DGifCloseFile(gif, &error);
    return result;
}

// A file that can't be opened gives an empty vector, so a caller comparing two results has to
// check that one of them holds something.
std::vector<unsigned char> file_bytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Paths are relative to dir and include subfolders and what is in them. A link to a folder is
// listed as one name and not entered. The sort is needed because directory order is unspecified
// and callers compare whole lists.
std::vector<std::string> names_in(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(dir))
        names.push_back(entry.path().lexically_relative(dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Relies on the framebuffer being an array with one byte per pixel and no gap between rows: only
// then is sizeof the pixel count and the copy laid out like gif_read's composed picture.
std::vector<unsigned char> screen_now() {
    return {&framebuffer[0][0], &framebuffer[0][0] + sizeof framebuffer};
}

uint64_t fake_ms;
uint64_t fake_clock() {
    return fake_ms;
}

// Writes fail with a full disk once the file would grow past the budget.
off_t disk_budget;
// The limit goes by offset, not by bytes written so far, so writing again below the budget still
// succeeds. With a budget of 100, 30 bytes at offset 90 become a short write of 10, and a
// following write at offset 100 fails with ENOSPC, much as a real disk fills up.
ssize_t budget_write(int fd, const void *data, size_t length, off_t offset) {
    if (offset + static_cast<off_t>(length) > disk_budget) {
        if (offset >= disk_budget) {
            errno = ENOSPC;
            return -1;
        }
        length = static_cast<size_t>(disk_budget - offset);
    }
    return ::pwrite(fd, data, length, offset);
}

// Starts with saved equal to the current sources, so TearDown has a valid table to put back even
// if SetUp stops at the failed mkdtemp.
class Recording : public ::testing::Test {
  protected:
    fs::path dir;
    source_table saved = sources;

    void SetUp() override {
        char pattern[] = "/tmp/quorvane-recording-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // Values inherited from the shell would otherwise pace the runs, or start a recording as
        // soon as a test enters graphics mode.
        unsetenv("QUORVANE_PACE");
        unsetenv("QUORVANE_RECORD");
        reset_test_device();
        fake_ms = 0;
        source_table faked = sources;
        faked.recording_clock = fake_clock;
        saved = swap_sources(faked);
    }
    void TearDown() override {
        // A test that stopped at a failed assertion may leave a recording open. It is closed
        // first, while the faked clock and writer are still in place and its directory still
        // exists.
        recording_stop();
        swap_sources(saved);
        unsetenv("QUORVANE_RECORD");
        restore_real_sources();
        fs::remove_all(dir);
    }
};

TEST_F(Recording, FramesHoldWhatChangedAndTheirRealDelays) {
    fs::path file = dir / "run.gif";
    { std::ofstream(file) << "the user's old file"; }
    setenv("QUORVANE_RECORD", file.c_str(), 1);
    set_video_mode(MODE_GRAPHICS); // frame 0: the whole (blank) screen, at 0 ms
    ASSERT_TRUE(recording_active());
    // The file being replaced stays as it was until the recording is closed.
    std::ifstream old(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "the user's old file");

    plot_pixel(10, 20, 14);
    plot_pixel(15, 30, 2);
    fake_ms = 5;
    screen_present(); // frame 1 at 5 ms: rows 10-15, columns 20-30
    fake_ms = 60;
    screen_present(); // nothing changed: no frame
    plot_pixel(349, 639, 3);
    plot_pixel(100, 200, 7);
    plot_pixel(100, 200, 0); // and back: not part of the change
    screen_tick();           // frame 2 at 60 ms
    plot_pixel(0, 0, 0);     // the same colour: nothing changed
    fake_ms = 70;
    screen_present();
    std::vector<unsigned char> last = screen_now();
    fake_ms = 1060;
    restore_text_mode(1); // closes it

    EXPECT_FALSE(recording_active());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    gif_read gif = read_gif(file);
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.width, SCREEN_WIDTH);
    EXPECT_EQ(gif.height, SCREEN_HEIGHT);
    EXPECT_EQ(gif.aspect, 32); // (32 + 15) / 64 is the nearest to 35 / 48
    ASSERT_EQ(gif.palette.size(), 16u);
    for (int i = 0; i < 16; i++) EXPECT_EQ(gif.palette[i], ega_palette[i]) << i;
    ASSERT_EQ(gif.frames.size(), 3u);
    EXPECT_EQ(recording_frames(), 3u);
    const gif_frame expected[] = {
        {0, 0, 640, 350, 2, DISPOSE_DO_NOT},   // 5 ms later, but never under 2
        {20, 10, 11, 6, 4, DISPOSE_DO_NOT},    // to 60 ms: 6 cs in all, 2 already shown
        {639, 349, 1, 1, 100, DISPOSE_DO_NOT}, // to the close at 1060 ms
    };
    for (size_t i = 0; i < 3; i++) {
        const gif_frame &f = gif.frames[i], &e = expected[i];
        EXPECT_EQ(std::vector<int>({f.left, f.top, f.width, f.height, f.delay_cs, f.disposal}),
                  std::vector<int>({e.left, e.top, e.width, e.height, e.delay_cs, e.disposal}))
            << "frame " << i;
    }
    EXPECT_TRUE(gif.composed == last);
}

TEST_F(Recording, WholeRunEndsOnTheScreenAsLastDrawnWithEachUpdateHeld) {
    fs::path file = dir / "whole.gif";
    setenv("QUORVANE_RECORD", file.c_str(), 1);
    // The recorder's clock stands still: only the end of an attempt and a wait for a
    // key take frames, so the test can count the attempts that changed the screen.
    std::vector<unsigned char> seen;
    unsigned changed_attempts = 0;
    at_reading = [&](uint32_t reading) {
        if (reading < 3) return;
        std::vector<unsigned char> now = screen_now();
        if (now != seen) changed_attempts++;
        seen = now;
    };
    traced_run run = run_traced({"N:20"});
    ASSERT_EQ(run.status, 0);
    EXPECT_FALSE(recording_active());
    gif_read gif = read_gif(file);
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.frames.size(), recording_frames());
    EXPECT_TRUE(gif.composed == run.last_screen);
    unsigned held = 0;
    for (const gif_frame &f : gif.frames) {
        EXPECT_GE(f.delay_cs, 2);
        if (f.delay_cs == 10) held++;
    }
    // Three phase changes at least, each on the screen by the next attempt.
    EXPECT_GE(changed_attempts, 3u);
    EXPECT_EQ(held, changed_attempts);
}

TEST_F(Recording, PacedRunHoldsNothingBeyondItsRealTime) {
    fs::path file = dir / "paced.gif";
    setenv("QUORVANE_RECORD", file.c_str(), 1);
    setenv("QUORVANE_PACE", "1000", 1);
    traced_run run = run_traced({"N:20"});
    // TearDown doesn't clear this variable, so it is removed here before it can reach a later
    // test.
    unsetenv("QUORVANE_PACE");
    gif_read gif = read_gif(file);
    ASSERT_TRUE(gif.ok);
    // The clock stands still here too, so each delay falls to the minimum of 2. A 10 would mean
    // that the hold of an unpaced run had been added to a paced one.
    for (const gif_frame &f : gif.frames) EXPECT_EQ(f.delay_cs, 2);
    EXPECT_TRUE(gif.composed == run.last_screen);
}

// A device that presents at every poll of the keyboard (as the window's refill does),
// on a recorder's clock that moves on a frame's gap each time, takes nothing while a
// display update erases the old tour and draws the new one: the next frame holds the
// whole new tour.
void tick_at_poll() {
    fake_ms += 20;
    screen_tick();
}

TEST_F(Recording, NoFrameBetweenTheEraseAndTheEndOfTheDrawing) {
    place_sites('R', 40, 3);
    fs::path file = dir / "update.gif";
    set_video_mode(MODE_GRAPHICS);
    ASSERT_TRUE(recording_start_file(file.c_str()));
    draw_tour(1); // tour_next is the first tour: shown_next
    screen_present();
    unsigned before = recording_frames();
    set_tour({0,  2,  1,  4,  3,  6,  5,  8,  7,  10, 9,  12, 11, 14, 13, 16, 15, 18, 17, 20,
              19, 22, 21, 24, 23, 26, 25, 28, 27, 30, 29, 32, 31, 34, 33, 36, 35, 38, 37, 39});
    std::vector<unsigned char> wanted = tour_image(tour_next);
    source_table ticking = sources;
    ticking.keyboard_poll = tick_at_poll;
    swap_sources(ticking);
    redraw_tour();
    EXPECT_EQ(recording_frames(), before) << "a frame taken in the middle of the update";
    tick_at_poll();
    EXPECT_EQ(recording_frames(), before + 1);
    ticking.keyboard_poll = nullptr;
    swap_sources(ticking);
    recording_stop();
    gif_read gif = read_gif(file);
    ASSERT_TRUE(gif.ok);
    // The tour window of the last frame is the new tour, whole.
    std::vector<unsigned char> window;
    for (int row = 0; row <= WINDOW_LAST_ROW; row++)
        for (int column = 0; column <= WINDOW_LAST_COLUMN; column++)
            window.push_back(gif.composed[static_cast<size_t>(row) * SCREEN_WIDTH + column]);
    EXPECT_TRUE(window == wanted);
}

uint64_t pace_milliseconds() {
    return sources.pace_clock() / 1000000u;
}

// A paced run paused for 5 s of its clocks is recorded with that pause as 2 s: the
// picture of the pause is held 2 s, and the recording is 3 s shorter than the run.
TEST_F(Recording, LongPauseIsRecordedAsTwoSeconds) {
    fs::path file = dir / "paused.gif";
    setenv("QUORVANE_RECORD", file.c_str(), 1);
    setenv("QUORVANE_PACE", "1000", 1);
    source_table on_pace_clock = sources;
    on_pace_clock.recording_clock = pace_milliseconds;
    swap_sources(on_pace_clock);
    keeper_waits = true;
    at_reading = [](uint32_t reading) {
        if (reading == 2) pace_setup(true); // a person watches: Space pauses
        if (reading == 40) key_push(' ');
    };
    size_t paused_waits = 0;
    at_wait = [&](size_t) {
        if (!pace_paused()) return;
        manual_seconds++;
        if (++paused_waits == 5) key_push(' ');
    };
    traced_run run = run_traced({"N:20"});
    unsetenv("QUORVANE_PACE");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(paused_waits, 5u);
    gif_read gif = read_gif(file);
    ASSERT_TRUE(gif.ok);
    int longest = 0, total = 0;
    for (const gif_frame &f : gif.frames) {
        longest = std::max(longest, f.delay_cs);
        total += f.delay_cs;
    }
    EXPECT_GE(longest, 200);
    EXPECT_LE(longest, 205);
    // The whole run on the pace's clock: its waits, the pause's 5 s among them.
    uint64_t run_cs = 0;
    for (uint64_t w : run.waits) run_cs += w;
    run_cs /= 10000000u;
    EXPECT_LE(static_cast<uint64_t>(total), run_cs - 300 + gif.frames.size() * 2);
    EXPECT_GE(static_cast<uint64_t>(total) + 5, run_cs - 300);
}

TEST_F(Recording, FullDiskCutsBackToTheLastWholeFrame) {
    fs::path file = dir / "full.gif";
    source_table budgeted = sources;
    budgeted.recording_write = budget_write;
    swap_sources(budgeted);
    // Ample for the first two frames: the whole screen is 224,000 pixels, and the budget is
    // 1,048,576 bytes.
    disk_budget = 1 << 20;
    set_video_mode(MODE_GRAPHICS);
    ASSERT_TRUE(recording_start_file(file.c_str()));
    plot_pixel(5, 5, 14);
    screen_present();
    std::vector<unsigned char> last_whole = screen_now();
    // A frame of noise needs more than the disk has left.
    disk_budget = 0;
    // If the open recording has a name in the directory, 100 bytes beyond its present size are
    // left and the next frame breaks off part way. If it is unnamed, the loop finds no entry, the
    // budget stays 0, and the next write fails at once.
    for (const auto &entry : fs::directory_iterator(dir))
        disk_budget = static_cast<off_t>(entry.file_size()) + 100;
    // Neighbouring pixels differ (row 0 starts 0, 7, 14, 5), and the changes reach all four edges,
    // so the frame covers the whole screen and can't shrink into the space left.
    for (int y = 0; y < SCREEN_HEIGHT; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++) plot_pixel(y, x, (x * 7 + y * 13) % 16);
    testing::internal::CaptureStderr();
    screen_present();
    std::string errors = testing::internal::GetCapturedStderr();
    // Comparing the whole text also proves that the message appears once, with nothing else
    // printed.
    EXPECT_EQ(errors,
              "quorvane: recording " + file.string() + " stopped: No space left on device\n");
    EXPECT_FALSE(recording_active());
    // Drawn after the recording has stopped. Were it still recorded, the composed picture would
    // differ from last_whole at this pixel.
    plot_pixel(1, 1, 1);
    screen_present(); // the run goes on, unrecorded
    gif_read gif = read_gif(file);
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.frames.size(), 2u);
    EXPECT_TRUE(gif.composed == last_whole);
}

TEST_F(Recording, FileThatCannotBeMadeSaysSoAndTheRunGoesOn) {
    fs::path file = dir / "no such directory" / "run.gif";
    setenv("QUORVANE_RECORD", file.c_str(), 1);
    testing::internal::CaptureStderr();
    traced_run run = run_traced({"N:12"});
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors,
              "quorvane: cannot record into " + file.string() + ": No such file or directory\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.last_screen.empty());
    // The missing folder is not created on the recording's behalf.
    EXPECT_FALSE(fs::exists(file.parent_path()));
}

TEST_F(Recording, NumberedRecordingsNeverReplaceAFile) {
    { std::ofstream(dir / "quorvane-0001.gif") << "taken"; }
    set_video_mode(MODE_GRAPHICS);
    EXPECT_EQ(recording_start_numbered(dir.c_str()), 2);
    // Never presented, so the second frame expected below can only come from recording_stop, which
    // has to take the pending change before it closes the file.
    plot_pixel(3, 4, 9);
    recording_stop();
    EXPECT_EQ(recording_start_numbered(dir.c_str()), 3);
    recording_stop();
    std::ifstream taken(dir / "quorvane-0001.gif");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(taken), {}), "taken");
    gif_read second = read_gif(dir / "quorvane-0002.gif");
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(second.frames.size(), 2u);
    EXPECT_EQ(second.composed[3 * SCREEN_WIDTH + 4], 9);
    EXPECT_TRUE(read_gif(dir / "quorvane-0003.gif").ok);
}

TEST_F(Recording, RunEndedBySigtermLeavesAWholeFile) {
    fs::path file = dir / "ended.gif";
    int to_child[2];
    ASSERT_EQ(pipe(to_child), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string record = "QUORVANE_RECORD=" + file.string();
    std::vector<std::string> env_text = {record, "QUORVANE_PACE=200", "PATH=/usr/bin:/bin",
                                         "DISPLAY=", "TERM=dumb"};
    std::vector<char *> env;
    for (auto &e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    char program[] = QUORVANE_BINARY, words[] = "N:100";
    char *argv[] = {program, words, nullptr};
    pid_t child;
    ASSERT_EQ(posix_spawn(&child, program, &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);

    // Graphics mode is on once the child writes into a file of the directory (unnamed
    // until it is closed: found among the child's descriptors). The file is a whole GIF
    // after every frame, its header first: its frames are counted, not its bytes, so
    // that however slowly the machine runs the child (an emulator, a slow builder) the
    // start key goes after the first screen, and the signal after a frame more.
    // A read that meets a frame half written counts nothing and is made again.
    std::string fds = "/proc/" + std::to_string(child) + "/fd";
    std::string target;
    auto frames_written = [&]() -> size_t {
        std::error_code error;
        for (const auto &entry : fs::directory_iterator(fds, error)) {
            target = fs::read_symlink(entry.path(), error).string();
            if (target.rfind(dir.string() + "/", 0) == 0)
                return read_gif(entry.path()).frames.size();
        }
        return 0;
    };
    // Bounds for a child that hangs, not for a slow one.
    auto wait_for_frames = [&](size_t more_than) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        size_t frames = 0;
        while ((frames = frames_written()) <= more_than &&
               std::chrono::steady_clock::now() < deadline)
            usleep(10000);
        return frames;
    };
    size_t at_prompt = wait_for_frames(0);
    if (at_prompt == 0) kill(child, SIGKILL);
    ASSERT_GT(at_prompt, 0u);
    ASSERT_EQ(write(to_child[1], " ", 1), 1);
    size_t searching = wait_for_frames(at_prompt);
    if (searching <= at_prompt) kill(child, SIGKILL);
    ASSERT_GT(searching, at_prompt) << "no frame after the start key";
    // Nothing in place yet; where the file system makes unnamed files, nothing beside.
    if (target.ends_with(" (deleted)")) {
        EXPECT_TRUE(fs::is_empty(dir)) << target;
    }
    EXPECT_FALSE(fs::exists(file));
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(to_child[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    gif_read gif = read_gif(file);
    ASSERT_TRUE(gif.ok);
    EXPECT_GE(gif.frames.size(), 2u);
    for (const gif_frame &f : gif.frames) EXPECT_GE(f.delay_cs, 2);
}

// The same frames at the same moments, recorded into path: three frames, the last
// closed at 950 ms.
void record_sequence(const char *path) {
    // The clock goes back to 0 before the start because an earlier call leaves it at 950. Each
    // call must begin from the same screen and time to give the same bytes: the delays are 4, 41
    // and 50 hundredths. A failed assertion here leaves only this function, and the caller carries
    // on.
    set_video_mode(MODE_GRAPHICS);
    fake_ms = 0;
    ASSERT_TRUE(recording_start_file(path)) << std::strerror(errno);
    plot_pixel(10, 20, 14);
    fake_ms = 40;
    screen_present();
    for (int x = 0; x < 300; x++) plot_pixel(200, x, x % 16);
    fake_ms = 450;
    screen_tick();
    fake_ms = 950;
    recording_stop();
}

// Reads a stream to its end in a thread of its own.
struct stream_reader {
    std::vector<unsigned char> bytes;
    std::thread thread;
    void start(int fd, bool accept_first) {
        // The thread holds a pointer to this object, so the object has to stay where it is until
        // the join, and bytes may be read only after it. With accept_first, fd is a listening
        // socket: the accepted connection is closed here, while fd stays the caller's to close.
        thread = std::thread([this, fd, accept_first] {
            int from = accept_first ? accept(fd, nullptr, nullptr) : fd;
            unsigned char buffer[4096];
            ssize_t got;
            while ((got = read(from, buffer, sizeof buffer)) > 0)
                bytes.insert(bytes.end(), buffer, buffer + got);
            if (from != fd) close(from);
        });
    }
};

TEST_F(Recording, StreamGetsTheBytesAFileGets) {
    fs::path file = dir / "file.gif";
    record_sequence(file.c_str());
    std::vector<unsigned char> expected = file_bytes(file);
    ASSERT_GT(expected.size(), 20u);
    // Makes sure the file is a real recording of three frames, so that the streams aren't compared
    // with something empty or broken.
    ASSERT_EQ(read_gif(file).frames.size(), 3u);
    for (const char *kind : {"fifo", "socket"}) {
        SCOPED_TRACE(kind);
        fs::path stream = dir / kind;
        stream_reader reader;
        int fd = -1;
        if (std::string(kind) == "fifo") {
            ASSERT_EQ(mkfifo(stream.c_str(), 0600), 0);
            // Open for reading first: the recorder takes a FIFO only while it is read.
            fd = open(stream.c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(fd, 0);
        } else {
            fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The path takes 37 characters of the 108 that sun_path has on Linux. A longer
            // directory pattern still has to fit, as strcpy doesn't check.
            std::strcpy(address.sun_path, stream.c_str());
            ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
            ASSERT_EQ(listen(fd, 1), 0);
            reader.start(fd, true);
        }
        record_sequence(stream.c_str());
        // For the FIFO, reading starts only now, so the whole recording has to fit in the pipe's
        // buffer, 64 KiB by default on Linux. A longer sequence would need the reader started
        // first, as it is for the socket.
        if (!reader.thread.joinable()) {
            // Clears O_NONBLOCK, so that an empty pipe makes read wait instead of failing, which
            // the loop would take for the end.
            fcntl(fd, F_SETFL, 0);
            reader.start(fd, false);
        }
        reader.thread.join();
        close(fd);
        // Bytes sent down a pipe or socket can't be changed afterwards, so a recording that
        // matches the file's exactly needs no later correction to what was already sent.
        EXPECT_TRUE(reader.bytes == expected);
        struct stat info;
        ASSERT_EQ(lstat(stream.c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)); // never replaced
    }
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"fifo", "file.gif", "socket"}));
}

TEST_F(Recording, LinksAreFollowedToTheFileTheyName) {
    struct link_case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> links; // link, what it names
        const char *target;                                     // gets the recording
    };
    const link_case cases[] = {
        {"link to a file", {{"run.gif", "old.gif"}}, "old.gif"},
        {"dangling link", {{"run.gif", "new.gif"}}, "new.gif"},
        // A relative target is read from the folder of the link that holds it.
        {"chain across folders",
         {{"run.gif", "inner/next"}, {"inner/next", "../far.gif"}},
         "far.gif"},
    };
    for (const link_case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        // Makes dir again as well as inner, since the line above removed both.
        fs::create_directories(dir / "inner");
        { std::ofstream(dir / "old.gif") << "old"; }
        for (const auto &[link, names] : c.links) fs::create_symlink(names, dir / link);
        std::vector<std::string> before = names_in(dir);
        record_sequence((dir / "run.gif").c_str());
        for (const auto &[link, names] : c.links) {
            EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
            EXPECT_EQ(fs::read_symlink(dir / link), names);
        }
        EXPECT_EQ(read_gif(dir / c.target).frames.size(), 3u);
        // A target that already existed is now listed twice, as old.gif is in the first case, so
        // the list is sorted and duplicates dropped. What remains is the old names plus at most
        // the new target, with no working file in any folder.
        before.push_back(c.target);
        std::sort(before.begin(), before.end());
        before.erase(std::unique(before.begin(), before.end()), before.end());
        EXPECT_EQ(names_in(dir), before);
    }
}

TEST_F(Recording, NamesThatCannotTakeARecordingLeaveEverythingAsItWas) {
    fs::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "unread").c_str(), 0600), 0);
    fs::create_symlink("folder", dir / "to-folder");
    struct refusal {
        std::string path;
        int error;
    };
    const refusal cases[] = {
        {(dir / "folder").string(), EISDIR},
        {(dir / "folder").string() + "/", EISDIR},
        {(dir / "to-folder").string(), EISDIR},
        {(dir / "no folder" / "run.gif").string(), ENOENT},
        {(dir / "unread").string(), ENXIO}, // a FIFO nobody reads: no wait for one
        {"/dev/full", ENOSPC},              // a device that takes nothing
    };
    std::vector<std::string> before = names_in(dir);
    // Done once for all the cases, so each refusal must also leave the recorder fit for the next
    // attempt.
    set_video_mode(MODE_GRAPHICS);
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.path);
        // Cleared so that an error left by an earlier call can't be mistaken for the reason of
        // this refusal.
        errno = 0;
        EXPECT_FALSE(recording_start_file(c.path.c_str()));
        EXPECT_EQ(errno, c.error) << std::strerror(errno);
        EXPECT_FALSE(recording_active());
        EXPECT_EQ(names_in(dir), before);
    }
}

} // namespace
