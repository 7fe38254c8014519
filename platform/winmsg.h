// Window message codes carried by (message, word parameter, long parameter)
// records. The values are the classic window-system codes, since map files,
// saved settings and the input modules are written against them.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t WM_MOVE = 0x0003;
inline constexpr std::uint32_t WM_SIZE = 0x0005;
inline constexpr std::uint32_t WM_ACTIVATE = 0x0006;
inline constexpr std::uint32_t WM_CLOSE = 0x0010;
inline constexpr std::uint32_t WM_ACTIVATEAPP = 0x001C;
inline constexpr std::uint32_t WM_KEYDOWN = 0x0100;
inline constexpr std::uint32_t WM_KEYUP = 0x0101;
inline constexpr std::uint32_t WM_CHAR = 0x0102;
inline constexpr std::uint32_t WM_SYSKEYDOWN = 0x0104;
inline constexpr std::uint32_t WM_SYSKEYUP = 0x0105;
inline constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr std::uint32_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr std::uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr std::uint32_t WM_RBUTTONDBLCLK = 0x0206;
inline constexpr std::uint32_t WM_MBUTTONDOWN = 0x0207;
inline constexpr std::uint32_t WM_MBUTTONUP = 0x0208;
inline constexpr std::uint32_t WM_MBUTTONDBLCLK = 0x0209;
inline constexpr std::uint32_t MM_MCINOTIFY = 0x03B9;

// Word parameter of mouse messages: which buttons and modifiers are down.
inline constexpr std::uint32_t MK_LBUTTON = 0x0001;
inline constexpr std::uint32_t MK_RBUTTON = 0x0002;
inline constexpr std::uint32_t MK_SHIFT = 0x0004;
inline constexpr std::uint32_t MK_CONTROL = 0x0008;
inline constexpr std::uint32_t MK_MBUTTON = 0x0010;

// Long parameter of mouse messages: x in the low and y in the high 16 bits,
// both signed (a drag that leaves the window gives negative coordinates).
inline constexpr std::uint32_t plat_pack_xy(std::int32_t x, std::int32_t y)
{
    return (static_cast<std::uint32_t>(static_cast<std::uint16_t>(x))) |
           (static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16);
}
inline constexpr std::int32_t plat_unpack_x(std::uint32_t lparam)
{
    return static_cast<std::int16_t>(lparam & 0xFFFFu);
}
inline constexpr std::int32_t plat_unpack_y(std::uint32_t lparam)
{
    return static_cast<std::int16_t>(lparam >> 16);
}

// Messages of the main window and the queue (platform/window).
inline constexpr std::uint32_t WM_NULL = 0x0000;
inline constexpr std::uint32_t WM_DESTROY = 0x0002;
inline constexpr std::uint32_t WM_PAINT = 0x000F;
inline constexpr std::uint32_t WM_QUIT = 0x0012;
inline constexpr std::uint32_t WM_ERASEBKGND = 0x0014;
inline constexpr std::uint32_t WM_SETCURSOR = 0x0020;
inline constexpr std::uint32_t WM_GETMINMAXINFO = 0x0024;
inline constexpr std::uint32_t WM_COMMAND = 0x0111;
inline constexpr std::uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr std::uint32_t WM_INITMENUPOPUP = 0x0117;
inline constexpr std::uint32_t WM_ENTERMENULOOP = 0x0211;
inline constexpr std::uint32_t WM_EXITMENULOOP = 0x0212;
inline constexpr std::uint32_t WM_USER = 0x0400;
// Ids that plat_register_message hands out start here.
inline constexpr std::uint32_t WM_REGISTERED_FIRST = 0xC000;

// Word parameter of WM_SYSCOMMAND, masked with 0xFFF0.
inline constexpr std::uint32_t SC_CLOSE = 0xF060;
inline constexpr std::uint32_t SC_TASKLIST = 0xF130;
inline constexpr std::uint32_t SC_SCREENSAVE = 0xF140;
inline constexpr std::uint32_t SC_MONITORPOWER = 0xF170;
