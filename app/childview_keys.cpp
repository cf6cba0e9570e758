// CChildView: what the keys of the key table do.
#include "app/childview.h"
#include "app/childview_state.h"
#include "player/player.h"
#include "skin/controls/sliderctrlex.h"

#include <algorithm>
#include <cmath>

namespace kv::app {
namespace {

// Speed slider positions: 0 the slowest, 3 normal, 6 the fastest.
constexpr int kSpeedNormalPos = 3, kSpeedMaxPos = 6;

// How far a seek key moves, in seconds (back is negative).
double seekSeconds(KeyAction action) {
    // keyAction passes in only the four seek actions, so the default branch stands for
    // SeekForwardShort.
    switch (action) {
    case KeyAction::SeekBack:
        return -kSeekSeconds;
    case KeyAction::SeekForward:
        return kSeekSeconds;
    case KeyAction::SeekBackShort:
        return -kShortSeekSeconds;
    default:
        return kShortSeekSeconds;
    }
}

// The channel whose shown video window is under the pointer; the front when neither is.
int channelAt(const MovieWndDlg (&video)[2], QPoint globalPointer) {
    int channel = 0;
    for (int c = 0; c < 2; ++c) {
        const MovieWndDlg& w = video[c];
        // The window's rectangle is in its own coordinates, so the global pointer is mapped into
        // them before the test.
        if (w.isVisible() && w.rect().contains(w.mapFromGlobal(globalPointer))) channel = c;
    }
    return channel;
}

} // namespace

void CChildView::keyAction(const KeyBinding& binding, QPoint globalPointer) {
    const KeyAction action = binding.action;
    player::VideoState* clock = d_->frontPlayer ? d_->frontPlayer : d_->rearPlayer;
    const int max = positionSliderMax();
    // Where playback stands, in slider steps (pictures of the front channel), and how many
    // steps make a second.
    const auto here = [&] {
        // Without a player, or once the channel has ended and the position is negative, the
        // slider's own position answers. With max 1200, a fraction of 0.25 gives step 300.
        const double f = clock ? player::PlayerGetPosition(clock) : -1.0;
        return f >= 0 ? int(std::lround(f * max)) : positionSliderPos();
    };
    const auto stepsPerSecond = [&] {
        const std::int64_t us = clock ? player::PlayerGetDuration(clock) : 0;
        // The duration is in microseconds: 1800 steps over 60,000,000 give 30 steps a second. An
        // unknown duration gives 0, so a seek key then moves no steps at all.
        return us > 0 ? double(max) * 1e6 / double(us) : 0.0;
    };
    const auto seekBy = [&](double seconds) {
        if (!recordingLoaded()) return;
        // The target is left unclamped on purpose: seekTo takes a position below 0 or above max as
        // a wish to go on into the neighbouring recording of the trip, and clamps only when there
        // is none.
        seekTo(here() + int(std::lround(seconds * stepsPerSecond())));
    };
    const int speedPos = d_->speedSlider ? d_->speedSlider->getPos() : kSpeedNormalPos;

    switch (action) {
    case KeyAction::TogglePlay:
        platform::sendTogglePlay(this);
        break;
    case KeyAction::SeekBack:
    case KeyAction::SeekForward:
    case KeyAction::SeekBackShort:
    case KeyAction::SeekForwardShort:
        seekBy(seekSeconds(action));
        break;
    case KeyAction::PreviousRecording:
        previous();
        break;
    case KeyAction::NextRecording:
        next();
        break;
    case KeyAction::StepForward:
        step();
        break;
    case KeyAction::StepBack:
        if (!recordingLoaded()) break;
        // Pausing comes before the seek, since running playback would move straight on from the
        // picture stepped to. From step 0 the target is -1, which seekTo handles like any other
        // seek past the start.
        if (!d_->stopped) pause();
        seekTo(here() - 1);
        break;
    case KeyAction::VolumeUp:
    case KeyAction::VolumeDown:
        // Forgetting the level kept by Mute makes the next Mute silence the sound again instead of
        // restoring an outdated volume.
        d_->volumeBeforeMute = -1;
        setVolume(player::audioVolume +
                  (action == KeyAction::VolumeUp ? kVolumeStep : -kVolumeStep));
        break;
    case KeyAction::Mute:
        // -1 means not muted; 0 or more is the level to go back to.
        if (d_->volumeBeforeMute >= 0) {
            setVolume(d_->volumeBeforeMute);
            d_->volumeBeforeMute = -1;
        } else {
            // The level has to be saved before the volume is set to 0, or there would be nothing
            // to restore.
            d_->volumeBeforeMute = player::audioVolume;
            setVolume(0);
        }
        break;
    case KeyAction::FullScreen: {
        // Leaving the enlarged view needs no pointer test; the pointer only chooses which channel
        // to enlarge.
        if (d_->enlargedView != -1) {
            restoreEnlarged();
            break;
        }
        const int channel = channelAt(d_->video, globalPointer);
        if (channelPlayer(channel)) setEnlarged(true, channel);
        break;
    }
    case KeyAction::SpeedDown:
        setSpeed(std::max(speedPos - 1, 0), true);
        break;
    case KeyAction::SpeedUp:
        setSpeed(std::min(speedPos + 1, kSpeedMaxPos), true);
        break;
    case KeyAction::SpeedNormal:
        setSpeed(kSpeedNormalPos, true);
        break;
    case KeyAction::Start:
        if (recordingLoaded()) seekTo(0);
        break;
    case KeyAction::End:
        // Exactly max is not past the end, so this stays in the current recording.
        if (recordingLoaded()) seekTo(max);
        break;
    case KeyAction::OpenFiles:
        onCommand(cmd::OpenFiles);
        break;
    case KeyAction::OpenFolder:
        onCommand(cmd::OpenFolder);
        break;
    case KeyAction::Quit:
        if (QWidget* frame = window()) frame->close();
        break;
    case KeyAction::ShowKeys:
        showKeyList(window(), d_->res.get(), d_->languageId);
        break;
    case KeyAction::RunCommand:
        onCommand(binding.command);
        break;
    }
}

} // namespace kv::app
