// What trovik-host --desktop knows of the Wayland session around the X display it copies on
// (Xwayland): whether Wayland clients see an X copy without being asked.
#pragma once

#include <optional>
#include <string>

// When the X display is a Wayland compositor's Xwayland (WAYLAND_DISPLAY names a compositor that
// answers) and that compositor hands an X selection to Wayland clients only while an X window has
// the keyboard, the one line that says so (without its newline); nothing otherwise. The
// compositors that offer the data-control protocol (KWin, wlroots' compositors such as sway) leave
// the clipboard of Wayland clients to clipboard managers that speak it, and pass an X copy on only
// on an X window's focus; weston and mutter pass it on unasked.
std::optional<std::string> waylandMissesXCopies();
