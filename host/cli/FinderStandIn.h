// Finder, as far as the extension's script reaches it: it answers with its selection, or with its
// insertion location when nothing is selected, as POSIX path strings.
#pragma once

#include <optional>
#include <string>
#include <vector>

void installFinderStandIn(std::vector<std::string> selection, std::optional<std::string> insertion);
