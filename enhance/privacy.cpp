// The privacy blur: tracked zones, detected faces and plates held a few pictures, and the blur.
#include "enhance/privacy.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/tracking.hpp>

#include <algorithm>
#include <cmath>
#include <deque>
#include <sys/stat.h>

namespace kv::enhance {
namespace {

// Detection runs on the picture scaled down to at most this width: a cascade's cost grows with
// the pixels, and faces and plates near enough to be read are still tens of pixels wide there.
constexpr int kDetectWidth = 960;
// Smallest face and plate the cascades look for, in the pixels of the scaled picture.
const cv::Size kMinFace{24, 24};
const cv::Size kMinPlate{40, 12};
// A found box is widened by this share of its size on each side, so the hair line, the chin and
// the plate's frame are covered too.
constexpr double kFaceMargin = 0.15;
constexpr double kPlateMargin = 0.10;
// Two boxes of successive pictures overlapping by this much (intersection over union) are the
// same face or plate.
constexpr double kSameHit = 0.2;
// A zone is tracked on the picture scaled so its longer side is about this long (never scaled up,
// nor below kMinTrackScale): the tracker's cost grows with the zone's pixels, and a blur needs its
// place to a few pixels, not to one.
constexpr double kTrackSide = 128;
constexpr double kMinTrackScale = 0.2;

// The picture layouts the blur takes.
bool blurrable(const cv::Mat& picture) {
    return picture.type() == CV_8UC3 || picture.type() == CV_8UC4;
}

int clampStrength(int strength) {
    return std::clamp(strength, 1, 10);
}

std::string folderOf(const std::string& folder) {
    return folder.empty() ? std::string(kCascadeFolder) : folder;
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Loads a cascade file; an empty classifier and the reason when it cannot be used.
bool loadCascade(const std::string& path, cv::CascadeClassifier& cascade, std::string* reason) {
    if (!isRegularFile(path)) {
        *reason = "the detector's data file " + path +
                  " is missing (it comes with the opencv-data package)";
        return false;
    }
    try {
        if (cascade.load(path) && !cascade.empty()) return true;
    } catch (const cv::Exception&) {
    }
    *reason = "the detector's data file " + path + " cannot be read";
    return false;
}

Availability availability(const std::string& folder, const char* file) {
    cv::CascadeClassifier cascade;
    Availability a;
    a.available = loadCascade(folderOf(folder) + "/" + file, cascade, &a.reason);
    return a;
}

double overlap(const cv::Rect& a, const cv::Rect& b) {
    const double both = (a & b).area();
    const double either = a.area() + b.area() - both;
    return either > 0 ? both / either : 0;
}

cv::Rect widened(const cv::Rect& r, double margin) {
    const int dx = static_cast<int>(std::lround(r.width * margin));
    const int dy = static_cast<int>(std::lround(r.height * margin));
    return {r.x - dx, r.y - dy, r.width + 2 * dx, r.height + 2 * dy};
}

// The region's pixels blurred: Gaussian with a spread, or blocks of a size, growing with the
// strength and the region's smaller side. A wide Gaussian is taken on a scaled-down copy, as the
// result holds no detail finer than its spread anyway.
cv::Mat blurred(const cv::Mat& region, BlurKind kind, int strength) {
    const double side = std::min(region.cols, region.rows);
    const double amount = std::max(2.0, side * clampStrength(strength) / 40.0);
    cv::Mat out;
    if (kind == BlurKind::Pixelate) {
        const int cols = std::max(1, static_cast<int>(std::ceil(region.cols / amount)));
        const int rows = std::max(1, static_cast<int>(std::ceil(region.rows / amount)));
        cv::Mat small;
        cv::resize(region, small, {cols, rows}, 0, 0, cv::INTER_AREA);
        cv::resize(small, out, region.size(), 0, 0, cv::INTER_NEAREST);
        return out;
    }
    const double scale = std::max(1.0, amount / 3);
    if (scale <= 1) {
        cv::GaussianBlur(region, out, {0, 0}, amount, amount, cv::BORDER_REPLICATE);
        return out;
    }
    const cv::Size smallSize(std::max(1, static_cast<int>(std::ceil(region.cols / scale))),
                             std::max(1, static_cast<int>(std::ceil(region.rows / scale))));
    cv::Mat small;
    cv::resize(region, small, smallSize, 0, 0, cv::INTER_AREA);
    cv::GaussianBlur(small, small, {0, 0}, amount / scale, amount / scale, cv::BORDER_REPLICATE);
    cv::resize(small, out, region.size(), 0, 0, cv::INTER_LINEAR);
    return out;
}

// Blurs one region of the picture in place; pixels outside it (outside the ellipse, for an
// ellipse) and the alpha of a BGRA picture stay as they were. Answers the region clipped to the
// picture (empty when nothing of it lies inside).
cv::Rect blurRegion(cv::Mat& picture, ZoneShape shape, const cv::Rect& box, BlurKind kind,
                    int strength) {
    const cv::Rect r = box & cv::Rect(0, 0, picture.cols, picture.rows);
    if (r.empty()) return r;
    cv::Mat roi = picture(r);
    cv::Mat out = blurred(roi, kind, strength);
    if (picture.channels() == 4) {
        const int alpha[] = {3, 3};
        cv::mixChannels(&roi, 1, &out, 1, alpha, 1);
    }
    if (shape == ZoneShape::Rectangle) {
        out.copyTo(roi);
        return r;
    }
    // The ellipse of the whole box, drawn in the clipped region's coordinates.
    cv::Mat mask = cv::Mat::zeros(r.size(), CV_8U);
    const cv::Point2f centre(box.x - r.x + box.width / 2.0f, box.y - r.y + box.height / 2.0f);
    cv::ellipse(mask, cv::RotatedRect(centre, cv::Size2f(box.width, box.height), 0), 255,
                cv::FILLED);
    out.copyTo(roi, mask);
    return r;
}

// Blurs every region; answers them clipped to the picture, those wholly outside it left out.
void blurAll(cv::Mat& picture, std::vector<BlurredRegion>& regions, const PrivacyOptions& o) {
    for (BlurredRegion& r : regions)
        r.box = blurRegion(picture, r.shape, r.box, o.kind, o.strength);
    regions.erase(std::remove_if(regions.begin(), regions.end(),
                                 [](const BlurredRegion& r) { return r.box.empty(); }),
                  regions.end());
}

// Keys by frame; of two at one frame the one given last.
void tidyKeys(std::vector<ZoneKey>& keys) {
    std::stable_sort(keys.begin(), keys.end(),
                     [](const ZoneKey& a, const ZoneKey& b) { return a.frame < b.frame; });
    std::vector<ZoneKey> tidy;
    for (const ZoneKey& k : keys) {
        if (!tidy.empty() && tidy.back().frame == k.frame) {
            tidy.back() = k;
        } else {
            tidy.push_back(k);
        }
    }
    keys = std::move(tidy);
}

// The cascades asked for, loaded once.
struct Detectors {
    cv::CascadeClassifier faces, plates;
    bool useFaces = false, usePlates = false;
    std::string error;

    void load(const PrivacyOptions& o) {
        const std::string folder = folderOf(o.cascadeFolder);
        std::string why;
        if (o.faces) useFaces = loadCascade(folder + "/" + kFaceCascade, faces, &why);
        if (o.faces && !useFaces) error = "Faces cannot be found: " + why;
        why.clear();
        if (o.plates) usePlates = loadCascade(folder + "/" + kPlateCascade, plates, &why);
        if (o.plates && !usePlates) {
            error += (error.empty() ? "" : "; ") + std::string("Plates cannot be found: ") + why;
        }
    }

    // The faces and plates found in one picture, widened, in its pixels.
    std::vector<cv::Rect> find(const cv::Mat& picture) {
        if (!useFaces && !usePlates) return {};
        cv::Mat grey;
        cv::cvtColor(picture, grey,
                     picture.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
        const double scale =
            picture.cols > kDetectWidth ? static_cast<double>(kDetectWidth) / picture.cols : 1.0;
        if (scale < 1) cv::resize(grey, grey, {}, scale, scale, cv::INTER_AREA);
        std::vector<cv::Rect> found;
        const auto add = [&](cv::CascadeClassifier& c, int neighbours, cv::Size minSize,
                             double margin) {
            std::vector<cv::Rect> hits;
            c.detectMultiScale(grey, hits, 1.1, neighbours, 0, minSize);
            for (const cv::Rect& h : hits) {
                const cv::Rect back(static_cast<int>(h.x / scale), static_cast<int>(h.y / scale),
                                    static_cast<int>(std::ceil(h.width / scale)),
                                    static_cast<int>(std::ceil(h.height / scale)));
                found.push_back(widened(back, margin));
            }
        };
        if (useFaces) add(faces, 4, kMinFace, kFaceMargin);
        if (usePlates) add(plates, 3, kMinPlate, kPlateMargin);
        return found;
    }
};

// One zone's run: the key it started from and where its object is now.
struct ZoneRun {
    int keyFrame = -1;  // frame of the key the tracking started from; -1 not running
    bool dirty = false; // a key was placed since: start again from the latest key
    ZoneShape shape = ZoneShape::Rectangle;
    cv::Rect box;                 // in the picture's pixels
    double scale = 1;             // of the picture the tracker follows the zone on
    cv::Ptr<cv::Tracker> tracker; // none: the zone stays where it was (lost, or too small)
};

// One picture as BGR at the scales its zones are tracked at, each made once.
class Scaled {
public:
    explicit Scaled(const cv::Mat& picture) : picture_(picture) {}
    const cv::Mat& at(double scale) {
        for (const auto& [s, m] : made_)
            if (s == scale) return m;
        cv::Mat bgr;
        if (picture_.channels() == 4) {
            cv::cvtColor(picture_, bgr, cv::COLOR_BGRA2BGR);
        } else {
            bgr = picture_;
        }
        if (scale < 1) cv::resize(bgr, bgr, {}, scale, scale, cv::INTER_AREA);
        made_.emplace_back(scale, bgr);
        return made_.back().second;
    }

private:
    const cv::Mat& picture_;
    std::deque<std::pair<double, cv::Mat>> made_; // references to them stay valid
};

cv::Rect scaledRect(const cv::Rect& r, double scale) {
    return {static_cast<int>(std::lround(r.x * scale)), static_cast<int>(std::lround(r.y * scale)),
            static_cast<int>(std::lround(r.width * scale)),
            static_cast<int>(std::lround(r.height * scale))};
}

// A face or plate found, and the last picture it was found in.
struct Hit {
    cv::Rect box;
    int lastSeen = 0;
};

} // namespace

Availability facesAvailable(const std::string& folder) {
    return availability(folder, kFaceCascade);
}

Availability platesAvailable(const std::string& folder) {
    return availability(folder, kPlateCascade);
}

const ZoneKey* keyAt(const Zone& zone, int frame) {
    const ZoneKey* found = nullptr;
    for (const ZoneKey& k : zone.keys)
        if (k.frame <= frame && (!found || k.frame >= found->frame)) found = &k;
    return found;
}

bool blursAnything(const PrivacyOptions& options) {
    if (options.faces || options.plates) return true;
    return std::any_of(options.zones.begin(), options.zones.end(),
                       [](const Zone& z) { return !z.keys.empty(); });
}

struct PrivacyBlur::State {
    PrivacyOptions options;
    Detectors detectors;
    std::vector<ZoneRun> runs;
    std::vector<Hit> hits;
    int lastFrame = -1;
    bool started = false;

    // Starts the zone from `key` on this picture, or keeps it still where no tracker takes it.
    void start(ZoneRun& run, const ZoneKey& key, Scaled& picture) {
        run.keyFrame = key.frame;
        run.shape = key.shape;
        run.box = key.box;
        run.tracker.reset();
        const double side = std::max(key.box.width, key.box.height);
        run.scale = side > 0 ? std::clamp(kTrackSide / side, kMinTrackScale, 1.0) : 1.0;
        const cv::Mat& bgr = picture.at(run.scale);
        const cv::Rect inside = scaledRect(key.box, run.scale) & cv::Rect(0, 0, bgr.cols, bgr.rows);
        if (inside.width < 4 || inside.height < 4) return;
        try {
            // CSRT rather than KCF: it follows an object whose size changes (a car coming
            // nearer) and holds on through partial cover, where KCF keeps its first size and
            // drifts; its cost is held down by tracking on the scaled picture.
            run.tracker = cv::TrackerCSRT::create();
            run.tracker->init(bgr, inside);
        } catch (const cv::Exception&) {
            run.tracker.reset();
        }
    }

    void follow(ZoneRun& run, Scaled& picture) {
        if (!run.tracker) return;
        cv::Rect found;
        bool ok = false;
        try {
            ok = run.tracker->update(picture.at(run.scale), found);
        } catch (const cv::Exception&) {
        }
        // A lost object keeps its zone where it was last seen: blurring too much is the safe
        // side, and the user can place the zone again.
        if (ok && !found.empty()) {
            run.box = scaledRect(found, 1 / run.scale);
        } else {
            run.tracker.reset();
        }
    }

    std::vector<BlurredRegion> zones(const cv::Mat& picture, int frame, bool continues) {
        std::vector<BlurredRegion> out;
        Scaled scaled(picture);
        for (std::size_t i = 0; i < options.zones.size(); ++i) {
            ZoneRun& run = runs[i];
            const ZoneKey* key = keyAt(options.zones[i], frame);
            if (!key || key->removed) {
                run = ZoneRun{};
                continue;
            }
            if (!continues || run.dirty || run.keyFrame != key->frame) {
                start(run, *key, scaled);
                run.dirty = false;
            } else {
                follow(run, scaled);
            }
            out.push_back({run.shape, run.box, false});
        }
        return out;
    }

    std::vector<BlurredRegion> detections(const cv::Mat& picture, int frame) {
        for (const cv::Rect& found : detectors.find(picture)) {
            auto same = std::find_if(hits.begin(), hits.end(), [&](const Hit& h) {
                return overlap(h.box, found) >= kSameHit;
            });
            if (same != hits.end()) {
                *same = {found, frame};
            } else {
                hits.push_back({found, frame});
            }
        }
        const int hold = std::max(0, options.holdFrames);
        hits.erase(std::remove_if(hits.begin(), hits.end(),
                                  [&](const Hit& h) { return frame - h.lastSeen > hold; }),
                   hits.end());
        std::vector<BlurredRegion> out;
        for (const Hit& h : hits)
            out.push_back({ZoneShape::Rectangle, h.box, true});
        return out;
    }
};

PrivacyBlur::PrivacyBlur(PrivacyOptions options) : state_(std::make_unique<State>()) {
    for (Zone& z : options.zones)
        tidyKeys(z.keys);
    state_->options = std::move(options);
    state_->runs.resize(state_->options.zones.size());
    state_->detectors.load(state_->options);
}

PrivacyBlur::~PrivacyBlur() = default;

const std::string& PrivacyBlur::error() const {
    return state_->detectors.error;
}

void PrivacyBlur::placeZone(std::size_t zone, const ZoneKey& key) {
    State& s = *state_;
    if (zone > s.options.zones.size()) return;
    if (zone == s.options.zones.size()) {
        s.options.zones.emplace_back();
        s.runs.emplace_back();
    }
    s.options.zones[zone].keys.push_back(key);
    tidyKeys(s.options.zones[zone].keys);
    s.runs[zone].dirty = true;
}

std::vector<BlurredRegion> PrivacyBlur::blurPicture(cv::Mat& picture, int frame) {
    State& s = *state_;
    if (!blurrable(picture)) return {};
    const bool continues = s.started && frame == s.lastFrame + 1;
    if (!continues) s.hits.clear();
    s.started = true;
    s.lastFrame = frame;
    std::vector<BlurredRegion> regions = s.zones(picture, frame, continues);
    const std::vector<BlurredRegion> found = s.detections(picture, frame);
    regions.insert(regions.end(), found.begin(), found.end());
    // Every region is placed on the untouched picture first, then all are blurred.
    blurAll(picture, regions, s.options);
    return regions;
}

void moveZones(std::vector<Zone>& zones, int frames) {
    for (Zone& z : zones)
        for (ZoneKey& k : z.keys)
            k.frame += frames;
}

std::vector<BlurredRegion> blurStill(cv::Mat& picture, int frame, const PrivacyOptions& options,
                                     std::string* error) {
    if (!blurrable(picture)) return {};
    PrivacyOptions still = options;
    still.holdFrames = 0;
    Detectors detectors;
    detectors.load(still);
    if (error) *error = detectors.error;
    std::vector<BlurredRegion> regions;
    for (const Zone& z : still.zones) {
        const ZoneKey* key = keyAt(z, frame);
        if (key && !key->removed) regions.push_back({key->shape, key->box, false});
    }
    for (const cv::Rect& r : detectors.find(picture)) {
        regions.push_back({ZoneShape::Rectangle, r, true});
    }
    blurAll(picture, regions, still);
    return regions;
}

ChannelPictures channelBlur(const std::vector<PrivacyOptions>& options) {
    std::vector<std::shared_ptr<PrivacyBlur>> blurs;
    for (const PrivacyOptions& o : options)
        blurs.push_back(blursAnything(o) ? std::make_shared<PrivacyBlur>(o) : nullptr);
    if (std::none_of(blurs.begin(), blurs.end(), [](const auto& b) { return b != nullptr; }))
        return {};
    return [blurs](std::uint8_t* bgra, int width, int height, int stride, int channel, int frame) {
        if (channel < 0 || channel >= int(blurs.size()) || !blurs[std::size_t(channel)]) return;
        cv::Mat picture(height, width, CV_8UC4, bgra, std::size_t(stride));
        blurs[std::size_t(channel)]->blurPicture(picture, frame);
    };
}

} // namespace kv::enhance
