// Skin component ids: every skinned control and panel is placed and drawn from one of these.
#pragma once

#include <cstdint>

namespace kv::skin {

using SkinId = std::uint32_t;

namespace ids {

// Main window and its layout. Rectangles of children are taken relative to their parent's
// component.
inline constexpr SkinId kMainWindow = 0x1000001E; // size = minimum client size of the main window
inline constexpr SkinId kFrontVideo = 0x1000001B;
inline constexpr SkinId kRearVideo = 0x1000001C;
inline constexpr SkinId kTitleStrip = 0x10000016;
inline constexpr SkinId kCloseButton = 0x10000002;
inline constexpr SkinId kMinimiseButton = 0x10000003;
inline constexpr SkinId kSettingsButton = 0x10000004;
inline constexpr SkinId kPasswordButton = 0x100000FF;
inline constexpr SkinId kLeftEdge = 0x10000017;
inline constexpr SkinId kSeparator = 0x10000018;
inline constexpr SkinId kRightEdge = 0x10000019;
inline constexpr SkinId kBottomBar = 0x1000001A;
inline constexpr SkinId kPreviousButton = 0x1000000B;
inline constexpr SkinId kPlayButton = 0x1000000C;
inline constexpr SkinId kPauseButton = 0x10000011;
inline constexpr SkinId kStopButton = 0x1000000D;
inline constexpr SkinId kStepButton = 0x1000000E;
inline constexpr SkinId kNextButton = 0x1000000F;
inline constexpr SkinId kCaptureButton = 0x10000010;
inline constexpr SkinId kDefogButton = 0x10000013;
inline constexpr SkinId kMapButton = 0x10000012;
inline constexpr SkinId kSensorButton = 0x10000014;
inline constexpr SkinId kPlaylistButton = 0x10000008;
inline constexpr SkinId kSliderPanel = 0x1000000A; // parent of the volume and speed sliders
inline constexpr SkinId kVolumeSlider = 0x10000005;
inline constexpr SkinId kSpeedSlider = 0x10000009;
inline constexpr SkinId kPositionSlider = 0x10000015;
inline constexpr SkinId kSpeedValue = 0x1000005D;
inline constexpr SkinId kUnitKmh = 0x1000002A;
inline constexpr SkinId kUnitMph = 0x1000002B;
inline constexpr SkinId kSpeedRate = 0x10000029;

// Playback control panel (shown while a channel is enlarged).
inline constexpr SkinId kControlPanel = 0x10000001; // the whole bar; parent of its controls
inline constexpr SkinId kControlPrevious = 0x10000040;
inline constexpr SkinId kControlPlay = 0x10000041;
inline constexpr SkinId kControlPause = 0x10000042;
inline constexpr SkinId kControlStop = 0x10000043;
inline constexpr SkinId kControlStep = 0x10000044;
inline constexpr SkinId kControlNext = 0x10000045;
inline constexpr SkinId kControlCapture = 0x10000046;
inline constexpr SkinId kControlDefog = 0x10000047;
inline constexpr SkinId kControlPosition = 0x10000048;
inline constexpr SkinId kControlVolume = 0x10000049;
inline constexpr SkinId kControlSpeed = 0x1000004A;
inline constexpr SkinId kControlSpeedRate = 0x1000004B;
inline constexpr SkinId kControlSpeedValue = 0x1000005E;
inline constexpr SkinId kControlUnitKmh = 0x1000002C;
inline constexpr SkinId kControlUnitMph = 0x1000002D;

// Playlist panel.
inline constexpr SkinId kPlaylistPanel = 0x100000CD;
inline constexpr SkinId kPlaylistList = 0x10000006; // type "list"
inline constexpr SkinId kPlaylistTop = 0x100000C8;
inline constexpr SkinId kPlaylistBottom = 0x100000C9;
inline constexpr SkinId kPlaylistOpen = 0x100000CA;
inline constexpr SkinId kPlaylistDelete = 0x100000CB;
inline constexpr SkinId kPlaylistClose = 0x100000CC;

// Sensor panel.
inline constexpr SkinId kSensorPanel = 0x10000021; // panel size and its background static
inline constexpr SkinId kSensorGraph =
    0x1000001F; // graph rectangle; its image is the graph background
inline constexpr SkinId kSensorPlot = 0x10000020;
inline constexpr SkinId kSensorValueX = 0x10000030;
inline constexpr SkinId kSensorValueY = 0x10000031;
inline constexpr SkinId kSensorValueZ = 0x10000032;
inline constexpr SkinId kSensorClose = 0x10000007;

// Map panel.
inline constexpr SkinId kMapTop = 0x10000022;
inline constexpr SkinId kMapLeft = 0x10000023;
inline constexpr SkinId kMapRight = 0x10000024;
inline constexpr SkinId kMapBottom = 0x10000025;
inline constexpr SkinId kMapClose = 0x10000026;
inline constexpr SkinId kMapPanel = 0x10000027;
inline constexpr SkinId kMapPage = 0x10000028; // the embedded page's rectangle

// Defog panel.
inline constexpr SkinId kDefogPanel = 0x1000006F;
inline constexpr SkinId kDefogFrameFirst = 0x10000065; // five frame and caption statics 0x65..0x69
inline constexpr SkinId kDefogFrameLast = 0x10000069;
inline constexpr SkinId kDefogPicture1 = 0x1000006A;
inline constexpr SkinId kDefogPicture2 = 0x1000006B;
inline constexpr SkinId kDefogSave = 0x1000006C;
inline constexpr SkinId kDefogPrint = 0x1000006D;
inline constexpr SkinId kDefogClose = 0x1000006E;
inline constexpr SkinId kDefogZoomIn1 = 0x10000070;
inline constexpr SkinId kDefogZoomOut1 = 0x10000071;
inline constexpr SkinId kDefogFit1 = 0x10000072;
inline constexpr SkinId kDefogZoomIn2 = 0x10000073;  // rectangle only; images of kDefogZoomIn1
inline constexpr SkinId kDefogZoomOut2 = 0x10000074; // images of kDefogZoomOut1
inline constexpr SkinId kDefogFit2 = 0x10000075;     // images of kDefogFit1
inline constexpr SkinId kDefogStrength1 = 0x10000076;
inline constexpr SkinId kDefogStrengthValue1 = 0x10000077;
inline constexpr SkinId kDefogStrength2 = 0x10000078;
inline constexpr SkinId kDefogStrengthValue2 = 0x10000079;

// Settings panel.
inline constexpr SkinId kOptTabFirst = 0x1000007A; // page tabs 22002..22006 at 0x7A..0x7E
inline constexpr SkinId kOptTabLast = 0x1000007E;
inline constexpr SkinId kOptCommandFirst = 0x1000007F; // command buttons 22007..22012 at 0x7F..0x84
inline constexpr SkinId kOptCommandLast = 0x10000084;
inline constexpr SkinId kOptSettingsPath =
    0x10000085; // text of the current settings file's path (1014)
inline constexpr SkinId kOptValueButtonImages = 0x10000086; // images shared by every value button
inline constexpr SkinId kOptSliderImages = 0x10000087;      // images shared by every slider
inline constexpr SkinId kOptCaption = 0x100000C0;           // panel caption strip
inline constexpr SkinId kOptBackgroundImages = 0x100000C3;
inline constexpr SkinId kOptImport = 0x100000C4;
inline constexpr SkinId kOptBackground =
    0x100000C5; // the panel's component; rectangle of its background
inline constexpr SkinId kOptFrame = 0x100000CF;    // frame around the pages
inline constexpr SkinId kOptDivider1 = 0x100000D1; // decorative dividers of the panel
inline constexpr SkinId kOptDivider2 = 0x100000D2;
inline constexpr SkinId kOptDivider3 = 0x100000D3;
inline constexpr SkinId kOptPage1 = 0x11000089; // page pictures 22013, 22020, 22031, 22050, 22080
inline constexpr SkinId kOptPage2 = 0x110000A0;
inline constexpr SkinId kOptPage3 = 0x110000C0;
inline constexpr SkinId kOptPage4 = 0x110000D5;
inline constexpr SkinId kOptPage5 = 0x110000E8;
inline constexpr SkinId kOptTimeZoneCombo =
    0x110000E6;                                     // combobox; its colours serve every combo box
inline constexpr SkinId kOptLocalTime = 0x110000E7; // local-time text (control 1006)

} // namespace ids

// The colours of the sensor panel's X, Y and Z (0xRRGGBB): the skin's letters beside the value
// boxes, the curves and the values at the cursor. Light enough to read on the panel's dark
// boxes and graph.
inline constexpr std::uint32_t kSensorAxisRgb[3] = {0x668CFF, 0xFF5050, 0x20E020};

// The settings panel's controls, in the order their components follow one another on each page:
// a page picture's component is followed by those of the page's controls in this order.
struct OptControlComponent {
    int controlId;
    SkinId component;
};
inline constexpr OptControlComponent kOptControlComponents[] = {
    // page 1
    {22013, 0x11000089},
    {22014, 0x1100008A},
    {22015, 0x1100008B},
    {22016, 0x1100008C},
    {22017, 0x1100008D},
    {22018, 0x1100008E},
    {22019, 0x1100008F},
    {22095, 0x11000090},
    {22096, 0x11000091},
    // page 2
    {22020, 0x110000A0},
    {22021, 0x110000A1},
    {22022, 0x110000A2},
    {22023, 0x110000A3},
    {22024, 0x110000A4},
    {22025, 0x110000A5},
    {22026, 0x110000A6},
    {22027, 0x110000A7},
    {22028, 0x110000A8},
    {22029, 0x110000A9},
    {22030, 0x110000AA},
    // page 3
    {22031, 0x110000C0},
    {22032, 0x110000C1},
    {22033, 0x110000C2},
    {22034, 0x110000C3},
    {22035, 0x110000C4},
    {22036, 0x110000C5},
    {22037, 0x110000C6},
    {22038, 0x110000C7},
    {22039, 0x110000C8},
    {22040, 0x110000C9},
    {22041, 0x110000CA},
    {22042, 0x110000CB},
    {22043, 0x110000CC},
    {22044, 0x110000CD},
    {22045, 0x110000CE},
    {22057, 0x110000CF},
    {22058, 0x110000D0},
    {22059, 0x110000D1},
    {22060, 0x110000D2},
    {22061, 0x110000D3},
    {22062, 0x110000D4},
    // page 4
    {22050, 0x110000D5},
    {22051, 0x110000D6},
    {22052, 0x110000D7},
    {22053, 0x110000D8},
    {22054, 0x110000D9},
    {22055, 0x110000DA},
    {22063, 0x110000DB},
    {22064, 0x110000DC},
    {22065, 0x110000DD},
    {22066, 0x110000DE},
    {22067, 0x110000DF},
    {22068, 0x110000E0},
    {22069, 0x110000E1},
    {22070, 0x110000E2},
    {22071, 0x110000E3},
    {22072, 0x110000E4},
    {22073, 0x110000E5},
    {1002, 0x110000E6},
    {1006, 0x110000E7},
    // page 5
    {22080, 0x110000E8},
    {22081, 0x110000E9},
    {22082, 0x110000EA},
    {22085, 0x110000EB},
    {22086, 0x110000EC},
    {22087, 0x110000ED},
    {22088, 0x110000EE},
    {22089, 0x110000EF},
    {22090, 0x110000F0},
};

// The component of a settings-panel control, 0 when the control has none of its own.
constexpr SkinId OptControlComponentOf(int controlId) {
    for (const auto& c : kOptControlComponents)
        if (c.controlId == controlId) return c.component;
    if (controlId >= 22002 && controlId <= 22006) return ids::kOptTabFirst + (controlId - 22002);
    if (controlId >= 22007 && controlId <= 22012)
        return ids::kOptCommandFirst + (controlId - 22007);
    if (controlId == 22092) return ids::kOptImport;
    if (controlId == 22091) return ids::kOptBackground;
    if (controlId == 1014) return ids::kOptSettingsPath;
    return 0;
}

} // namespace kv::skin
