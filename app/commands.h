// The main view's control ids and menu commands, which the rooms that call it back name.
#pragma once

namespace kv::app {

// Control ids of the view's own controls.
namespace ctl {
inline constexpr int Password = 20000, Close = 20001, Minimise = 20002, Settings = 20003,
                     Volume = 20004, Sensor = 20005, Playlist = 20006, Previous = 20007,
                     Play = 20008, Pause = 20009, Stop = 20010, Next = 20011, Step = 20012,
                     Capture = 20013, Map = 20015, Defog = 20016, Position = 20017, Speed = 20018,
                     TitleStrip = 20020, LeftEdge = 20021, Separator = 20022, RightEdge = 20023,
                     BottomBar = 20024, SpeedValue = 20025, SpeedRate = 20027, UnitKmh = 20028,
                     UnitMph = 20029;
} // namespace ctl

// Menu commands.
namespace cmd {
inline constexpr int FilterNormal = 32771, FilterEvent = 32772, FilterMotion = 32773,
                     FilterParking = 32774, FilterAll = 32775, OpenFolder = 32777,
                     OpenFiles = 32778, CaptureToFile = 32779, CaptureToPrinter = 32780,
                     Verify = 32781;
// The clip marks and the clip export.
inline constexpr int ClipStart = 32800, ClipEnd = 32801, ClipClear = 32802, ClipExport = 32803;
// Jumps to the next and the previous event mark.
inline constexpr int NextMark = 32804, PreviousMark = 32805;
// The playlist by trip, on or off.
inline constexpr int TripView = 32806;
// Stills with faces and plates blurred, on or off.
inline constexpr int BlurStills = 32820;
// Stills with zones the user draws on each blurred, on or off.
inline constexpr int BlurZones = 32821;
} // namespace cmd

} // namespace kv::app
