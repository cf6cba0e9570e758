// Event marks of the recordings: found from the G-sensor samples, shown on the position slider,
// the graph and the playlist; N and Shift+N jump between them and on to the next recording.
#include "app/childview.h"
#include "app/childview_state.h"

#include "metadata/event_marks.h"
#include "settings/preferences.h"
#include "skin/controls/sliderctrlex.h"

#include <cstdlib>

namespace kv::app {

namespace {

// How far (in frames) playback may stand from the mark it jumped to and still count as there:
// the display tick reads the position back truncated, one frame short at times.
constexpr int kMarkSlackFrames = 2;

std::vector<double> fractionsOf(const std::vector<int>& marks, int count) {
    std::vector<double> out;
    if (count <= 0) return out;
    out.reserve(marks.size());
    for (int m : marks)
        out.push_back(double(m) / count);
    return out;
}

} // namespace

std::vector<int> CChildView::eventMarksOf(const std::u16string& key) {
    const auto path = d_->catalogue.path(key, kFrontChannel);
    if (!path) return {};
    if (auto it = d_->eventMarkCache.find(*path); it != d_->eventMarkCache.end())
        return it->second.marks;
    // A recording not loaded is walked on its own, so its buffers do not stay in the catalogue.
    std::vector<AccelSample> samples;
    const CatalogueEntry* entry = d_->catalogue.entry(key);
    RecordingMetadata walked;
    const RecordingMetadata* front = entry ? &entry->front : nullptr;
    if (!front || front->sensorDataSize == 0) {
        walked.read(*path);
        front = &walked;
    }
    const int count = front->sampleCount();
    samples.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        samples.push_back(front->sample(i));
    std::vector<int> marks = findEventMarks(samples, readEventThreshold());
    d_->eventMarkCache[*path] = {marks, count};
    return marks;
}

int CChildView::eventMarkCount(const std::u16string& key) {
    return int(eventMarksOf(key).size());
}

void CChildView::showEventMarks(const std::u16string& key) {
    d_->eventMarks = eventMarksOf(key);
    d_->lastMark = -1;
    if (d_->positionSlider) d_->positionSlider->setEventMarks(sliderEventMarks());
    d_->graph->setMarks(fractionsOf(d_->eventMarks, int(d_->accelSamples.size())));
}

std::vector<double> CChildView::sliderEventMarks() {
    const TripTimeline& line = d_->timeline;
    if (!line.active()) return fractionsOf(d_->eventMarks, positionSliderMax());
    std::vector<double> out;
    for (int i = 0; i < int(line.stretches.size()); ++i) {
        if (i == line.current) {
            for (double f : fractionsOf(d_->eventMarks, positionSliderMax()))
                out.push_back(sliderFraction(f));
            continue;
        }
        // Found once and kept with the count of samples they were found among.
        const TimelineStretch& s = line.stretches[std::size_t(i)];
        eventMarksOf(s.key);
        const auto path = d_->catalogue.path(s.key, kFrontChannel);
        const auto found = path ? d_->eventMarkCache.find(*path) : d_->eventMarkCache.end();
        if (found == d_->eventMarkCache.end()) continue;
        for (double f : fractionsOf(found->second.marks, found->second.samples))
            out.push_back((s.from + f * s.seconds) / line.total);
    }
    return out;
}

void CChildView::jumpToMark(int direction) {
    if (!recordingLoaded() || direction == 0) return;
    const std::vector<int>& marks = d_->eventMarks;
    int pos = positionSliderPos();
    if (d_->lastMark >= 0 && d_->lastMark < int(marks.size()) &&
        std::abs(pos - marks[size_t(d_->lastMark)]) <= kMarkSlackFrames)
        pos = marks[size_t(d_->lastMark)];
    if (direction > 0) {
        for (int i = 0; i < int(marks.size()); ++i)
            if (marks[size_t(i)] > pos) {
                d_->lastMark = i;
                seekTo(marks[size_t(i)]);
                return;
            }
    } else {
        for (int i = int(marks.size()); i-- > 0;)
            if (marks[size_t(i)] < pos) {
                d_->lastMark = i;
                seekTo(marks[size_t(i)]);
                return;
            }
    }
    // None left here: the nearest recording of the playlist that has one, at its first (or, going
    // back, its last) mark.
    const int row = rowOfCurrentKey();
    if (row < 0) return;
    const int step = direction > 0 ? 1 : -1;
    for (int r = row + step; r >= 0 && r < d_->playlist->rowCount(); r += step) {
        const std::vector<int> found = eventMarksOf(d_->playlist->rowKey(r));
        if (found.empty()) continue;
        if (!openRow(r)) return;
        d_->lastMark = step > 0 ? 0 : int(d_->eventMarks.size()) - 1;
        seekTo(d_->eventMarks[size_t(d_->lastMark)]);
        return;
    }
}

} // namespace kv::app
