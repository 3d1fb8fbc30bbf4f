#pragma once

// The one table of style values of the application's dark look. Screens and kit widgets
// name these tokens; nobody writes a colour, radius or duration of the theme by hand.
// Theme.cpp turns the table into the application palette and style sheet.

#include <QRgb>

namespace ui {

// Colours. The comment says where the value is used.
enum class Token {
    Primary, // #007AFF  accent: raised buttons, focused borders, selection
    OnPrimary, // white    text and icons on the accent
    Background, // #0B0C0F  page and canvas background
    Surface, // #1C1E22  app bars, bottom sheets, dialogs, bars
    OnSurface, // white    all text
    Card, // #23262B  cards and raised tiles
    CardShadow, // black at 35 %
    InputFill, // #2A2C31  filled text fields, drop-downs, chips at rest
    Label, // white at 70 %  field labels, list-tile icons, secondary text
    Hint, // white at 38 %  hints and placeholders
    Disabled, // white at 38 %  text of disabled controls
    Divider, // #2C2F33  dividers (0.8 thick), outlines
    Error, // #FF453A  validation texts, error snack bars, error icons
    Success, // #30D158  success snack bars, positive badges
    Warning, // #FF9F0A  warnings
    PrimaryPressed, // #0062CC  accent under the pointer's press
    PrimaryHover, // #1A88FF  accent under the pointer
    Overlay, // white at 8 %  hover wash on dark surfaces
    Barrier, // black at 60 %  modal barrier
    AccentGradientEnd, // #5E5CE6  second stop of the accent gradient (raised centre button)
};

inline constexpr int TokenCount = int(Token::AccentGradientEnd) + 1;

// ARGB values, indexed by Token.
inline constexpr QRgb TokenColors[TokenCount] = {
    qRgba(0x00, 0x7A, 0xFF, 0xFF), // Primary
    qRgba(0xFF, 0xFF, 0xFF, 0xFF), // OnPrimary
    qRgba(0x0B, 0x0C, 0x0F, 0xFF), // Background
    qRgba(0x1C, 0x1E, 0x22, 0xFF), // Surface
    qRgba(0xFF, 0xFF, 0xFF, 0xFF), // OnSurface
    qRgba(0x23, 0x26, 0x2B, 0xFF), // Card
    qRgba(0x00, 0x00, 0x00, 0x59), // CardShadow (35 %)
    qRgba(0x2A, 0x2C, 0x31, 0xFF), // InputFill
    qRgba(0xFF, 0xFF, 0xFF, 0xB3), // Label (70 %)
    qRgba(0xFF, 0xFF, 0xFF, 0x61), // Hint (38 %)
    qRgba(0xFF, 0xFF, 0xFF, 0x61), // Disabled (38 %)
    qRgba(0x2C, 0x2F, 0x33, 0xFF), // Divider
    qRgba(0xFF, 0x45, 0x3A, 0xFF), // Error
    qRgba(0x30, 0xD1, 0x58, 0xFF), // Success
    qRgba(0xFF, 0x9F, 0x0A, 0xFF), // Warning
    qRgba(0x00, 0x62, 0xCC, 0xFF), // PrimaryPressed
    qRgba(0x1A, 0x88, 0xFF, 0xFF), // PrimaryHover
    qRgba(0xFF, 0xFF, 0xFF, 0x14), // Overlay (8 %)
    qRgba(0x00, 0x00, 0x00, 0x99), // Barrier (60 %)
    qRgba(0x5E, 0x5C, 0xE6, 0xFF), // AccentGradientEnd
};

// Corner radii in pixels.
namespace radius {
inline constexpr int Card = 16; // cards
inline constexpr int Input = 16; // text fields and drop-downs
inline constexpr int Button = 16; // raised and outlined buttons
inline constexpr int Sheet = 16; // top corners of bottom sheets
inline constexpr int Dialog = 20; // dialogs
inline constexpr int Chip = 18; // chips and pills (half their height)
inline constexpr int Panel = 24; // pop-up panels and the offline card
inline constexpr int SnackBar = 12;
} // namespace radius

// Durations in milliseconds.
namespace duration {
inline constexpr int ThemeChange = 200; // colour changes of controls
inline constexpr int Disabled = 200; // half-opacity fade of a disabled button
inline constexpr int Segment = 260; // sliding highlight of a segmented switcher
inline constexpr int Chip = 180; // chip colour change
inline constexpr int PageIn = 300; // page slide in
inline constexpr int PageOut = 250; // page slide out
inline constexpr int PopupPanel = 260; // pop-up panel fade and slide
inline constexpr int SearchDebounce = 280; // pause before a search field asks
inline constexpr int Spinner = 1000; // one turn of an indeterminate spinner
} // namespace duration

// Spacing in pixels.
namespace pad {
inline constexpr int Xs = 4;
inline constexpr int S = 8;
inline constexpr int M = 12;
inline constexpr int L = 16;
inline constexpr int Xl = 24;
inline constexpr int Page = 16; // page margins
inline constexpr int InputH = 14; // text field inner horizontal padding (dense)
inline constexpr int InputV = 10; // text field inner vertical padding (dense)
inline constexpr int ButtonH = 20; // button inner horizontal padding
inline constexpr int ButtonHeight = 48; // height of raised and outlined buttons
inline constexpr int FieldHeight = 52; // height of a text field with a floating label
inline constexpr int TileHeight = 56; // dense list tile
} // namespace pad

// Strokes and text.
namespace metric {
inline constexpr double FocusBorder = 1.3; // focused field border width
inline constexpr double Divider = 0.8; // divider thickness
inline constexpr int CardElevation = 6; // shadow blur radius base of cards
inline constexpr int AppBarTitleSize = 18; // app bar title, semi-bold
inline constexpr int BodySize = 14; // body text
inline constexpr int LabelSize = 12; // floated labels, validation and helper text
inline constexpr double ButtonLetterSpacing = 0.2;
} // namespace metric

// Font families: the display face and the emoji face used for flags and emoji texts.
namespace font {
inline constexpr const char *Family = "Inter";
inline constexpr const char *Emoji = "Noto Color Emoji";
} // namespace font

} // namespace ui
