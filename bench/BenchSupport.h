// Inputs shared by the benchmarks: typical paths, a home directory of the benchmark's own.
#pragma once

#include <string>
#include <vector>

// `count` typical paths of about 60 bytes: a home folder, a few folders, a file name, some with
// spaces, quotes or non-ASCII letters that the shell style must quote.
std::vector<std::string> typicalPaths(std::size_t count);

// A fresh folder to serve as the user's home, removed at exit.
const std::string& benchHome();

// The process's resident memory now, in kilobytes, and the page faults it has taken.
long residentKilobytes();
long pageFaults();
