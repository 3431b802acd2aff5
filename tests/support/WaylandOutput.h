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
// Presses the keys (xdotool's names) one after the other, on weston's seat.
void keysOnOutput(std::vector<std::string> names);
// What weston shows now.
std::optional<Screenshot> screenOfOutput();
// The clipboard's content of this type, as its bytes ("" when none).
std::string wlPaste(const std::string& type = "text/plain;charset=utf-8");
// Whether two screenshots show the same (every fourth pixel of every fourth row).
bool sameShot(const std::optional<Screenshot>& a, const std::optional<Screenshot>& b);
// The blue of a selected item in the GTK and Qt themes of the tests' desktop.
bool selectionBlue(Rgb p);

}  // namespace testing_support
