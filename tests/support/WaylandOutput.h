// For the tests that run in a Wayland session under scripts/with-wayland.sh: weston draws its
// output as a window on the private Xvfb (TROVIK_OUTPUT_DISPLAY), where xdotool drives the seat and
// xwd photographs what weston shows; wl-paste reads the Wayland clipboard.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/Screenshot.h"

namespace testing_support {

// The command, run on the X display weston draws on.
std::vector<std::string> onOutput(std::vector<std::string> argv);
// Puts weston's pointer at (x, y) of its output and, when `button` is given, clicks it there.
// weston's X11 backend moves its pointer by the difference between two of the X pointer's motion
// events, so its pointer, once out of step with the X pointer (seen: at 0,0 or 505,235 points off
// for a whole session), stays out of step, and every click lands elsewhere. Its pointer stops at
// the output's edges: taken to the top left corner and then to the bottom right one, it is in step
// again whatever the difference was, before it goes to (x, y).
void pointerOnOutput(int x, int y, std::optional<int> button = std::nullopt);
// Presses the keys (xdotool's names) one after the other, on weston's seat.
void keysOnOutput(std::vector<std::string> names);
// What weston shows now.
std::optional<Screenshot> screenOfOutput();
// The clipboard's content of this type, as its bytes ("" when none, or when none came within five
// seconds).
std::string wlPaste(const std::string& type = "text/plain;charset=utf-8");
// Whether two screenshots show the same (every fourth pixel of every fourth row).
bool sameShot(const std::optional<Screenshot>& a, const std::optional<Screenshot>& b);
// The blue of a selected item in the GTK and Qt themes of the tests' desktop.
bool selectionBlue(Rgb p);

}  // namespace testing_support
