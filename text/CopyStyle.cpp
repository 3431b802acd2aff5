#include "text/CopyStyle.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/foundation/NSIndexSet.h"
#include "platform/foundation/NSString.h"
#include "text/Localized.h"
#include "text/PathText.h"

namespace {

template <class Entry>
std::string join(const PathList& pathList, char separator, Entry entry) {
  std::string text;
  // Room for the paths, a separator each and two bytes to spare each (an ill-formed byte becomes
  // the three of U+FFFD): what is not used is never touched, and a text that fits is never moved.
  text.reserve(pathList.byteCountUpperBound() + 3 * pathList.size());
  bool first = true;
  for (std::string_view path : pathList) {
    if (!first) text.push_back(separator);
    first = false;
    entry(text, path);
  }
  return text;
}

std::string formatPaths(const PathList& pathList) {
  return join(pathList, '\n', [](std::string& out, std::string_view path) {
    appendReplacingInvalidUTF8(out, path);
  });
}

// The paths of one piece of a long text's work: enough that handing out a piece costs nothing
// beside it, few enough that the paths of a hundred thousand items are shared among several cores.
constexpr std::size_t kPathsPerPiece = 4096;
// How many paths ahead of the one at hand the next path's bytes are asked for: a large selection's
// paths are scattered through memory, and each read of one would otherwise wait for it.
constexpr std::size_t kPrefetchDistance = 16;

// Calls `work(piece, begin, end)` for each piece [begin, end) of `count` paths, concurrently.
template <class Work>
void forEachPiece(std::size_t count, const Work& work) {
  const std::size_t pieces = (count + kPathsPerPiece - 1) / kPathsPerPiece;
  NSIndexSet::indexSetWithIndexesInRange({0, pieces})
      .enumerateIndexesWithOptions(NSEnumerationConcurrent, [&](std::size_t piece, bool*) {
        std::size_t begin = piece * kPathsPerPiece;
        work(piece, begin, std::min(count, begin + kPathsPerPiece));
      });
}

std::string formatShell(const PathList& pathList) {
  // Two reads of the paths: the first finds how each is written and so the text's exact length,
  // the second writes the words straight into the text, made once at that length (quotes inside
  // quoted paths take four bytes each: counted, they never make a text outgrow its room). Writing
  // through a pointer spares each byte the string's checks of its room and its size. Both reads
  // go a piece at a time, the pieces on several cores at once: the first finds each piece's
  // length, and so where each piece's words start, and the second writes the pieces there.
  const std::size_t count = pathList.size();
  std::vector<ShellWord::Form> forms(count);
  std::vector<std::size_t> starts((count + kPathsPerPiece - 1) / kPathsPerPiece + 1);
  forEachPiece(count, [&](std::size_t piece, std::size_t begin, std::size_t end) {
    std::size_t bytes = 0;
    for (std::size_t i = begin; i < end; ++i) {
      pathList.prefetch(i + kPrefetchDistance);
      ShellWord word = shellWordOf(pathList[i]);
      forms[i] = word.form;
      bytes += word.size;
    }
    starts[piece + 1] = bytes;
  });
  // A piece's first word starts after the words of the pieces before it and a separator before
  // each of their words but the very first.
  for (std::size_t piece = 1; piece < starts.size(); ++piece) starts[piece] += starts[piece - 1];
  for (std::size_t piece = 1; piece + 1 < starts.size(); ++piece) {
    starts[piece] += piece * kPathsPerPiece;
  }
  std::string text(count == 0 ? 0 : starts.back() + count - 1, ' ');  // the separators
  char* const base = text.data();
  forEachPiece(count, [&](std::size_t piece, std::size_t begin, std::size_t end) {
    char* out = base + starts[piece];
    for (std::size_t i = begin; i < end; ++i) {
      if (i != begin) ++out;
      pathList.prefetch(i + kPrefetchDistance);
      out = writeShellWord(out, pathList[i], forms[i]);
    }
  });
  return text;
}

std::string formatNames(const PathList& pathList) {
  return join(pathList, '\n', [](std::string& out, std::string_view path) {
    appendReplacingInvalidUTF8(out, NSString::lastPathComponent(path));
  });
}

// The styles, one row each. The submenu lists them in this order.
constexpr CopyStyle::Row kRows[] = {
    {CopyStyle::paths, "paths", "copyPlain:", "menu.paths", nullptr, true, formatPaths},
    {CopyStyle::shell, "shell", "copyShell:", "menu.shell", "style.shell.suffix", false,
     formatShell},
    {CopyStyle::names, "names", "copyNames:", "menu.names", "style.names.suffix", false,
     formatNames},
};

constexpr bool rowsFollowTheCases() {
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    if (kRows[i].style != static_cast<CopyStyle::Case>(i)) return false;
  }
  return std::size(kRows) == CopyStyle::names + 1;  // names: the last case
}
static_assert(rowsFollowTheCases(), "one row per case, in the order of the cases");

}  // namespace

std::span<const CopyStyle::Row> CopyStyle::rows() {
  return kRows;
}

std::string CopyStyle::suffix() const {
  const char* key = row().suffixKey;
  return key ? T(key) : std::string();
}
