// The channel player module: one player per channel (0 front, 1 rear), driven by the main view.
//
// The module never touches a widget. It presents pictures through the present targets given to
// PlayerInit and talks back to the main view only through two posted messages
// (platform::msg::DeviceLost, platform::msg::StopPlayback) and through PlayerGetPosition.
// Every operation is called on the GUI thread and does nothing when given no player.
#pragma once

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kv::player {

class IPresentTarget;
struct VideoState; // one channel player; opaque to callers

// Process-wide values the main view sets and reads.
extern std::atomic<double> RearSyncOffset; // seconds the rear timeline is shifted against the front
extern std::atomic<int> audioVolume; // mixing volume of the sound output, 0..128 (SDL's maximum)

// Written by PlayerSetFullView: low 16 bits the on value, high 16 bits the enlarged channel
// (0xFFFF none). 0xFFFF0000 at start.
std::uint32_t fullViewWord();
// The enlarged channel of the full view: 0 front, 1 rear, -1 none.
int enlargedChannel();

// Starts the module on the front and rear video windows: renderers, event thread, sound
// system. 1 on success, 0 on failure. The targets outlive the module.
int PlayerInit(IPresentTarget* frontWindow, IPresentTarget* rearWindow);
// Stops the event thread and releases the renderers; call after both players are closed.
void PlayerShutdown();

// Opens folder + fileName on a channel and starts playing it. fileName is the file system's
// bytes of the name; the folder may hold any characters. The input is opened by its full path;
// the working directory is never changed. Channel 1 is opened with audioDisabled = 1 by the main
// view. Returns the player or nullptr ("Failed to initialize VideoState!" on stderr).
VideoState* PlayerOpen(const QString& folder, int channel, const char* fileName, int audioDisabled);
// PlayerOpen by the full path, as the file system's bytes (names that are not UTF-8 included).
VideoState* PlayerOpenPath(const std::string& path, int channel, int audioDisabled);
// PlayerOpenPath, silent, with the input's time 0 placed at startUs on the time line of the
// other channel's player (where the next recording of a trip starts, after a stretch this
// channel has no file for): its pictures wait, by the lock-step, until the other channel gets
// there, and its window shows none of the stretch before meanwhile. The position, the duration,
// the seeks and the inputs played on after it are as for a queued input placed at startUs.
VideoState* PlayerOpenPathAt(const std::string& path, int channel, std::int64_t startUs);
// Plays path on after the player's input, and after those queued before it (the next recording
// of a trip), queued before the current input's data was read to its end (a short recording
// may be read to its end at once: queue right after the open): its data is opened and read on
// into the same decoders before the current data ends, so its first picture follows the last
// one with no gap and the sound, the speed and the pause go on. startUs places its time 0 on
// the time line of the player's first input (both channels given the same value switch on the
// same picture), or kFollowOn: right after the last picture of the input before. An input that
// cannot be opened or whose streams differ (another size, codec or sound) is passed over with
// a line on stderr; with none left the channel ends as before. 1 queued; 0 without player or
// with another negative startUs.
inline constexpr std::int64_t kFollowOn = -1;
int PlayerQueueNext(VideoState* player, const std::string& path, std::int64_t startUs);
// Drops what was queued to play on after the shown input (the user went another way through the
// recordings): inputs not read yet are forgotten, and a read already gone on into one whose
// picture is not shown yet goes back into the shown input, from the picture on screen. The
// channel then ends with the shown input unless more is queued afterwards. 1 when something was
// queued, 0 otherwise. A picture of the next input shown before the read takes the cancel in
// keeps it the shown one (PlayerInputsShown tells). `then` is queued in its place in the same
// step (each following on), so the channel cannot end between.
int PlayerCancelQueued(VideoState* player, const std::vector<std::string>& then = {});
// How many queued inputs have had a picture shown; from the first picture of one on, the
// duration, the position and the seeks are those of that input.
int PlayerInputsShown(VideoState* player);
// The path of the input whose pictures are shown (the opened one until a queued one shows): which
// one that is when one queued was passed over.
std::string PlayerShownPath(VideoState* player);
// Where the shown input starts on the time line of the player's first input, microseconds.
std::int64_t PlayerInputStart(VideoState* player);
// The end of the shown input's pictures on its own time, microseconds (0 unknown, or before the
// streams were read): PlayerInputStart + this is where the next input follows with no gap.
std::int64_t PlayerGetPictureEnd(VideoState* player);
// Stops and frees the player.
void PlayerClose(VideoState* player);
// The player's id: no other player of the process has it, so the read error a player posts
// (platform::msg::StopPlayback, the id in lParam) names it even after it was closed. 0 for none.
std::uint64_t PlayerId(VideoState* player);

// Whether the player's pictures are shown through its primary renderer; the main view sets it
// to 1 after a successful open and clears it for a channel hidden by the zoom or full view.
void PlayerSetDisplayOn(VideoState* player, int on);
int PlayerGetDisplayOn(VideoState* player);
// Duration of the open input in microseconds; 0 when unknown.
std::int64_t PlayerGetDuration(VideoState* player);

// Playback commands.
void PlayerPlay(VideoState* player); // speed 1, resumes
void PlayerPause(VideoState* player);
void PlayerStep(VideoState* player); // shows exactly the next picture, then stays paused
// speed = n when faster, else 1/n (n >= 1); shows the speed caption unless the speed is 1.
void PlayerSetSpeed(int faster, VideoState* player, int n);
// Seeks to fraction (0..1) of the duration; the rear channel subtracts RearSyncOffset. The
// picture shown is the first at or after the target, paused or not (paused, it is the only one
// shown); a seek not yet begun gives way to a newer one.
void PlayerSeekFraction(double fraction, VideoState* player);
// Seeks to a time in microseconds; the rear channel subtracts RearSyncOffset.
void PlayerSeekTime(VideoState* player, std::int64_t timeUs);
// Fraction 0..1 of the duration at which the picture on screen stands; -1 with no player or input,
// or once the channel finished (and for a player that failed once no other channel plays).
double PlayerGetPosition(VideoState* player);

// Repaints the channel's window (and the zoom view with includeSecondary).
void PlayerRedraw(VideoState* player, int includeSecondary);
// Shows (on = 1) the dragged rectangle (window coordinates of the player's own window) of the
// player's picture enlarged in the other channel's window, or ends that view (on = 0).
void PlayerSetZoom(int on, VideoState* player, int x0 = 0, int y0 = 0, int x1 = 0, int y1 = 0);
// Draws the rubber-band rectangle of a drag (window coordinates).
void PlayerDrawSelection(VideoState* player, int x0, int y0, int x1, int y1);
// Records the full view of the player's channel (on != 0) or its end, and repaints.
void PlayerSetFullView(VideoState* player, int on);
// Copies the picture the player displayed last as 32-bit BGRA (stride = width x 4) into
// buffer of capacity bytes. 0 on success; 1 when nothing has been displayed yet (or the
// buffer cannot hold the picture, or rendering is suspended).
int PlayerCaptureFrame(VideoState* player, std::uint8_t* buffer, std::size_t capacity, int* width,
                       int* height, int* stride);
// Rebuilds every renderer after the main view got msg::DeviceLost. Blocks for a few seconds.
void PlayerResetDevices();
// Forgets the pictures every renderer uploaded and showed (before a new recording opens).
void PlayerResetPictureState();

// Failing storage for tests (a card pulled out, a bad sector): while a hook is set, inputs
// opened afterwards ask it before each read from the file, with the file's path and the byte
// offset; an answer other than 0 is the errno that read fails with. Called on the players'
// read threads. An empty hook (the default) leaves the reads untouched.
using ReadFault = std::function<int(const std::string& path, std::int64_t offset)>;
void PlayerSetReadFault(ReadFault fault);

} // namespace kv::player
