#include "host/cli/HostOptions.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <CLI/CLI.hpp>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/findersync/FIFinderSync.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSIndexSet.h"
#include "platform/foundation/NSURL.h"
#include "text/CopyStyle.h"

// The text is built on the first call and kept until the program ends, so the returned reference
// stays valid. The action names come from the CopyStyle rows, so a new row reaches the help
// without an edit here.
const std::string& hostUsage() {
  // The copy actions: the default style's, then each style's own, as the rows list them.
  static const std::string usage = [] {
    std::string actions = "copyPaths:";
    std::span<const CopyStyle::Row> rows = CopyStyle::rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // The separator goes before each name, and only the last row gets " or ": three rows A, B
      // and C give "copyPaths:, A, B or C".
      actions += i + 1 < rows.size() ? ", " : " or ";
      actions += rows[i].selector;
    }
    return R"(trovik-host [OPTIONS] COMMAND [ARGS]
Selection, as Finder Sync reports it
  --select PATH          a selected item (repeatable, in order); made absolute, sent as a file URL
  --select-from FILE     more selected items: FILE holds paths, each ended by a NUL byte
  --target PATH          the targeted folder
Finder, as it answers the script
  --finder-select PATH   Finder's own selection (repeatable), answered as these exact strings
  --finder-insertion PATH  Finder's insertion location, answered when its selection is empty
  --automation allow|deny|error=N   how the system treats the script's Apple events (default allow)
The desktop
  --screen X,Y,W,H[/VX,VY,VW,VH]   a screen's frame and visible frame (repeatable; the first is
                         the main screen); default one 1920x1080 screen whose visible frame
                         leaves 25 points for the menu bar
  --no-screens           no screen at all
  --user-home DIR        the home directory that the user database gives for this user
                         (default: the real entry), so a run can keep away from the real home
  --mouse X,Y            the pointer (default: the centre of the main screen)
  --option --shift --command --control   modifier keys held
  --desktop              the real desktop in DISPLAY instead: its screens, pointer and keys, real
                         windows and time, and the copy on its CLIPBOARD (served after the command
                         returns, until another program takes the CLIPBOARD)
Output
  --json                 one JSON object on standard output instead of the text report
  --pasteboard-out FILE  the pasteboard's plain text, byte for byte
  --hud-png FILE         the last HUD, rendered fully shown
  --real-time            wait real time for the HUD
Commands
  menu KIND              KIND: items, container, sidebar, toolbar or a number; the toolbar kind copies first
  choose TITLE[/TITLE]   pick the contextual-menu item at that title path, as shown in the user's language
  action NAME            deliver )" +
           actions + R"( (sender absent)
  toolbar                the toolbar item's name and tooltip
  toolbar-image DIR      the toolbar image's representations as DIR/toolbar-18.png, -36.png and -54.png
  settings get           the settings file's path and its defaultCopyIsShell
  settings set-shell true|false   the containing application's writer
)";
  }();
  return usage;
}

namespace {

// Reads the whole text as one number; `what` names the option in the message. from_chars ignores
// the locale and skips no leading space, so " 5" is refused.
double number(const std::string& text, const std::string& what) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Each test stops something different: ec a malformed or out-of-range number such as 1e999, ptr
  // trailing characters as in "12px", and isfinite the words "inf" and "nan", which from_chars
  // accepts.
  if (ec != std::errc() || ptr != end || text.empty() || !std::isfinite(value)) {
    throw UsageError(what + ": \"" + text + "\" is not a finite number");
  }
  return value;
}

std::vector<double> numbers(const std::string& text, std::size_t count, const std::string& what) {
  std::vector<double> values;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = text.find(',', start);
    // At the last piece comma is npos, and substr cuts the huge length down to what is left. An
    // empty piece, as in "1,,2", reaches number() and is refused there.
    values.push_back(number(text.substr(start, comma - start), what));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Callers index the result without looking at its size, so the exact count has to be settled
  // here.
  if (values.size() != count) {
    throw UsageError(what + ": expected " + std::to_string(count) + " numbers separated by commas");
  }
  return values;
}

ScreenOption parseScreen(const std::string& text) {
  std::size_t slash = text.find('/');
  // Without a slash, substr(0, npos) is the whole text, so the same line reads both forms.
  auto f = numbers(text.substr(0, slash), 4, "--screen");
  ScreenOption screen{NSMakeRect(f[0], f[1], f[2], f[3]), {}};
  if (f[2] <= 0 || f[3] <= 0) throw UsageError("--screen: width and height must be positive");
  if (slash == std::string::npos) {
    // Like the default screen: the visible frame leaves 25 points for the menu bar.
    if (f[3] <= 25)
      throw UsageError("--screen: a screen without a visible frame needs a height over 25");
    // Only the height shrinks. AppKit's y axis points up, so keeping the origin takes the 25
    // points off the top: 0,0,1920,1080 gives a visible frame of 0,0,1920,1055.
    screen.visibleFrame = NSMakeRect(f[0], f[1], f[2], f[3] - 25);
  } else {
    auto v = numbers(text.substr(slash + 1), 4, "--screen");
    if (v[2] <= 0 || v[3] <= 0) {
      throw UsageError("--screen: the visible frame's width and height must be positive");
    }
    screen.visibleFrame = NSMakeRect(v[0], v[1], v[2], v[3]);
  }
  return screen;
}

// Gives the value kept in automationDecision, where 0 allows. So "error=0" means the same as
// "allow", and "deny" is short for "error=-1743".
long parseAutomation(const std::string& text) {
  if (text == "allow") return 0;
  if (text == "deny") return -1743;
  if (text.rfind("error=", 0) == 0) {
    std::string n = text.substr(6);
    long value = 0;
    auto [ptr, ec] = std::from_chars(n.data(), n.data() + n.size(), value);
    // A missing, malformed or overflowing N falls through to the throw below, so it gets the same
    // message as an unknown word.
    if (ec == std::errc() && ptr == n.data() + n.size() && !n.empty()) return value;
  }
  throw UsageError("--automation: expected allow, deny or error=N, got \"" + text + "\"");
}

// Looks at the text alone, not at the disk: a folder written without its final slash counts as a
// file here.
bool endsInSlash(std::string_view path) {
  return !path.empty() && path.back() == '/';
}

// The NUL bytes in the text, sixteen at a time: each lane counts its matches, up to 255, and the
// lanes are summed before they can overflow.
std::size_t countNuls(std::string_view text) {
  std::size_t count = 0, i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= text.size()) {
    __m128i lanes = zero;
    // An 8-bit lane gains at most one per round, so 255 rounds (4080 bytes) is the most it can
    // take before it would wrap to 0.
    for (int round = 0; round < 255 && i + 16 <= text.size(); ++round, i += 16) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      // A matching byte compares as 0xFF, which is -1, so subtracting the result adds one to that
      // lane.
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, zero));
    }
    // Summing differences from zero adds the lanes eight by eight into two halves of the register.
    // Each half is at most 8 * 255 = 2040, so reading its low 32 bits loses nothing; the shift by
    // 8 bytes brings down the upper half.
    __m128i sums = _mm_sad_epu8(lanes, zero);
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  // Goes on from where the blocks stopped, for the last 15 bytes at most, or counts the whole text
  // when SSE2 is not available.
  for (; i < text.size(); ++i) count += text[i] == '\0';
  return count;
}

// Calls `found(offset)` for each NUL byte of the text, in order. Sixty-four bytes are compared at
// a time into one mask, whose set bits are the NULs: a path of some fifty bytes costs a bit or two
// of a mask instead of a call of its own to find its end.
template <class Found>
void forEachNul(std::string_view text, const Found& found) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  auto maskOf16 = [&](std::size_t at) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    return static_cast<std::uint64_t>(
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero))));
  };
  for (; i + 64 <= text.size(); i += 64) {
    std::uint64_t mask =
        maskOf16(i) | maskOf16(i + 16) << 16 | maskOf16(i + 32) << 32 | maskOf16(i + 48) << 48;
    for (; mask != 0; mask &= mask - 1) found(i + static_cast<std::size_t>(__builtin_ctzll(mask)));
  }
#endif
  for (; i < text.size(); ++i) {
    if (text[i] == '\0') found(i);
  }
}

// A selection file mapped read-only, held so that nobody changes it while it is mapped: a read
// lease first, which the kernel grants only while no one has the file open for writing, and which
// makes anyone who then opens it to write or cut it wait until we let go (at our exit) or the
// system's lease-break time (45 s by default) has passed. A mapped file cut under us would end
// this process with SIGBUS, and one rewritten under us would change a path between its two reads
// (its length, then its quoted bytes): the lease rules both out for any copy shorter than that
// time. Its pages are the page cache's own, mapped in one call: no fresh memory, no copy, no zero
// fill (a million paths: 56 MB that reading would fault in afresh and copy).
class LeasedMapping {
 public:
  // The mapping, or nothing where the file cannot be held so (not ours, open for writing
  // elsewhere, not a regular file, empty, or a file system without leases): it is then read.
  static std::shared_ptr<const LeasedMapping> open(const std::string& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    // The lease's break is told by a signal: SIGURG, which nothing here handles and which is
    // ignored by default (the default SIGIO would end the process).
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
        ::fcntl(fd, F_SETSIG, SIGURG) != 0 || ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
      ::close(fd);
      return nullptr;
    }
    // The size read again under the lease: no one can have changed it since.
    if (::fstat(fd, &info) != 0 || info.st_size <= 0) {
      ::close(fd);
      return nullptr;
    }
    auto length = static_cast<std::size_t>(info.st_size);
    void* start = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (start == MAP_FAILED) {
      ::close(fd);
      return nullptr;
    }
    return std::shared_ptr<const LeasedMapping>(new LeasedMapping(fd, start, length));
  }
  ~LeasedMapping() {
    ::munmap(start_, length_);
    ::close(fd_);  // lets go of the lease
  }
  LeasedMapping(const LeasedMapping&) = delete;
  LeasedMapping& operator=(const LeasedMapping&) = delete;

  std::string_view bytes() const { return {static_cast<const char*>(start_), length_}; }

 private:
  LeasedMapping(int fd, void* start, std::size_t length)
      : fd_(fd), start_(start), length_(length) {}
  int fd_;
  void* start_;
  std::size_t length_;
};

// Appends the file URLs of the paths in a file that ends each one with a NUL byte. The file is
// mapped under a lease where it can be (above); otherwise it is read into one block the allocator
// gives pages of its own when it is large. The URLs share the mapping or the block, and no path is
// copied. A large file's URLs are made a piece of about a megabyte at a time on several cores: the
// pieces are cut just after NULs, each piece's paths counted, and then made into the URLs at the
// piece's place in the list.
void readNulSeparated(const std::string& file, std::vector<NSURL>& urls) {
  std::shared_ptr<const void> owner;
  std::string_view all;
  if (auto mapping = LeasedMapping::open(file)) {
    all = mapping->bytes();
    owner = std::move(mapping);
  } else {
    std::optional<NSData> data = NSData::dataWithContentsOfURL(NSURL::fileURLWithPath(file, false));
    if (!data) throw UsageError("--select-from: cannot read " + file);
    auto bytes = std::make_shared<const std::string>(std::move(data->bytes));
    all = *bytes;
    owner = std::move(bytes);
  }
  constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
  std::vector<std::size_t> cuts{0};
  for (std::size_t at = kPieceBytes; at < all.size(); at += kPieceBytes) {
    std::size_t nul = all.find('\0', std::max(at, cuts.back()));
    if (nul == std::string_view::npos || nul + 1 >= all.size()) break;
    cuts.push_back(nul + 1);
  }
  cuts.push_back(all.size());
  const std::size_t pieces = cuts.size() - 1;
  auto piece = [&](std::size_t k) { return all.substr(cuts[k], cuts[k + 1] - cuts[k]); };
  auto eachPiece = [&](const std::function<void(std::size_t)>& work) {
    NSIndexSet::indexSetWithIndexesInRange({0, pieces})
        .enumerateIndexesWithOptions(NSEnumerationConcurrent,
                                     [&](std::size_t k, bool*) { work(k); });
  };
  // Where each piece's URLs go: after those of the pieces before it. Only the last piece can end
  // in a path without its NUL, which counts as well.
  std::vector<std::size_t> firsts(pieces + 1, urls.size());
  eachPiece([&](std::size_t k) {
    std::string_view text = piece(k);
    firsts[k + 1] = countNuls(text) + (!text.empty() && text.back() != '\0');
  });
  for (std::size_t k = 1; k <= pieces; ++k) firsts[k] += firsts[k - 1];
  urls.resize(firsts.back());
  eachPiece([&](std::size_t k) {
    // A handle of the piece's own on the block, for its URLs to count on: one count a URL, and no
    // two cores counting on the same handle.
    const std::shared_ptr<const char> storage(
        std::make_shared<const std::shared_ptr<const void>>(owner), all.data());
    std::size_t start = cuts[k], end = cuts[k + 1], index = firsts[k];
    auto add = [&](std::size_t nul) {
      std::string_view path = all.substr(start, nul - start);
      urls[index++] =
          NSURL::fileURLWithPathInStorage(storage, start, path.size(), endsInSlash(path));
      start = nul + 1;
    };
    forEachNul(piece(k), [&](std::size_t offset) { add(cuts[k] + offset); });
    if (start < end) add(end);  // a last path without its NUL counts
  });
}

// A number is not checked against the FIMenuKind values, so a request can be made with a kind that
// has no name here.
long parseMenuKind(const std::string& word) {
  if (word == "items") return FIMenuKindContextualMenuForItems;
  if (word == "container") return FIMenuKindContextualMenuForContainer;
  if (word == "sidebar") return FIMenuKindContextualMenuForSidebar;
  if (word == "toolbar") return FIMenuKindToolbarItemMenu;
  long value = 0;
  auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || ptr != word.data() + word.size() || word.empty()) {
    throw UsageError("menu: KIND must be items, container, sidebar, toolbar or a number, not \"" +
                     word + "\"");
  }
  return value;
}

// Splits at every slash and keeps empty pieces, so the result has at least one title: "A/B" gives
// A and B, "A/" gives A and an empty title. A title that itself contains a slash cannot be written
// this way.
std::vector<std::string> titlePath(const std::string& text) {
  std::vector<std::string> titles;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = text.find('/', start);
    titles.push_back(text.substr(start, slash - start));
    if (slash == std::string::npos) return titles;
    start = slash + 1;
  }
}

HostCommand parseCommand(const std::vector<std::string>& words) {
  namespace c = host_command;
  if (words.empty()) {
    throw UsageError(
        "a command is required (menu, choose, action, toolbar, toolbar-image or settings)");
  }
  const std::string& name = words[0];
  // The count includes the command's own name, so "menu KIND" wants 2.
  auto want = [&](std::size_t n, const char* form) {
    if (words.size() != n) throw UsageError(std::string("usage: ") + form);
  };
  // The comma operator runs want() first, so a missing argument throws before words[1] is read.
  // The lines below rely on the same order.
  if (name == "menu") return want(2, "menu KIND"), c::Menu{parseMenuKind(words[1])};
  if (name == "choose") return want(2, "choose TITLE[/TITLE]"), c::Choose{titlePath(words[1])};
  if (name == "action") return want(2, "action NAME"), c::Action{words[1]};
  if (name == "toolbar") return want(1, "toolbar"), c::Toolbar{};
  if (name == "toolbar-image") return want(2, "toolbar-image DIR"), c::ToolbarImage{words[1]};
  if (name == "settings") {
    // The two forms differ in length, so want() does not fit; each test checks the size before it
    // looks at a word.
    if (words.size() == 2 && words[1] == "get") return c::SettingsGet{};
    if (words.size() == 3 && words[1] == "set-shell" &&
        (words[2] == "true" || words[2] == "false")) {
      return c::SettingsSetShell{words[2] == "true"};
    }
    throw UsageError("usage: settings get | settings set-shell true|false");
  }
  throw UsageError("unknown command \"" + name + "\"");
}

}  // namespace

std::optional<HostOptions> parseHostOptions(int argc, char** argv) {
  HostOptions options;
  CLI::App app("trovik-host");
  // Removes CLI11's built-in help, which would leave parse() by an exception. The plain flag below
  // takes its place, so help can be an ordinary return.
  app.set_help_flag();
  bool help = false;
  app.add_flag("-h,--help", help);
  std::vector<std::string> selectFrom, screens;
  std::string automation = "allow", mouse, target, insertion, userHome, pasteboardOut, hudPng;
  std::vector<std::string> select;
  // An option bound to a vector would otherwise go on taking the words after it: in "--select a
  // menu items" the command would be swallowed as more paths. With this, each use takes one value.
  app.add_option("--select", select)->allow_extra_args(false);
  app.add_option("--select-from", selectFrom)->allow_extra_args(false);
  app.add_option("--target", target);
  app.add_option("--finder-select", options.finderSelect)->allow_extra_args(false);
  app.add_option("--finder-insertion", insertion);
  app.add_option("--automation", automation);
  app.add_option("--screen", screens)->allow_extra_args(false);
  app.add_flag("--no-screens", options.noScreens);
  app.add_option("--user-home", userHome);
  app.add_option("--mouse", mouse);
  app.add_flag("--option", options.option);
  app.add_flag("--shift", options.shift);
  app.add_flag("--command", options.command);
  app.add_flag("--control", options.control);
  app.add_flag("--json", options.json);
  app.add_option("--pasteboard-out", pasteboardOut);
  app.add_option("--hud-png", hudPng);
  app.add_flag("--real-time", options.realTime);
  app.add_flag("--desktop", options.desktop);
  std::vector<std::string> words;
  app.add_option("words", words);
  // Options may also follow the command, as in "menu items --json".
  app.positionals_at_end(false);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11's messages can span lines, while a UsageError promises a single one.
    std::string message = error.what();
    for (char& ch : message)
      if (ch == '\n') ch = ' ';
    throw UsageError(message);
  }
  // Tested before the values are converted, so help works without a command or beside a bad
  // --screen. Arguments that CLI11 itself rejects have already thrown.
  if (help) return std::nullopt;

  // Asks whether the option was given rather than whether its string is empty, so an empty value
  // stays distinct from an absent option.
  auto given = [&](const char* name, const std::string& value) -> std::optional<std::string> {
    if (app.count(name) == 0) return std::nullopt;
    return value;
  };
  if (app.count("--target") != 0)
    options.target = NSURL::fileURLWithPath(target, endsInSlash(target));
  options.finderInsertion = given("--finder-insertion", insertion);
  options.userHome = given("--user-home", userHome);
  options.pasteboardOut = given("--pasteboard-out", pasteboardOut);
  options.hudPng = given("--hud-png", hudPng);

  for (const std::string& path : select) {
    options.select.push_back(NSURL::fileURLWithPath(path, endsInSlash(path)));
  }
  for (const std::string& file : selectFrom) {
    // Appends to the list the loop above filled, so the files' paths come after every --select,
    // however the two were mixed on the command line.
    readNulSeparated(file, options.select);
  }
  options.automationDecision = parseAutomation(automation);
  for (const std::string& s : screens) options.screens.push_back(parseScreen(s));
  if (options.noScreens && !options.screens.empty()) {
    throw UsageError("--no-screens and --screen cannot be used together");
  }
  if (options.userHome && options.userHome->empty()) {
    throw UsageError("--user-home: the folder must not be empty");
  }
  // Without --mouse the optional stays empty, which keeps "use the default" apart from a pointer
  // at 0,0.
  if (app.count("--mouse") != 0) {
    auto m = numbers(mouse, 2, "--mouse");
    options.mouse = NSMakePoint(m[0], m[1]);
  }
  if (options.desktop) {
    // The display says where the screens and the pointer are and which keys are held.
    for (const char* simulated :
         {"--screen", "--no-screens", "--mouse", "--option", "--shift", "--command", "--control"}) {
      // Being present is enough to be refused, whatever the value, rather than being silently
      // ignored.
      if (app.count(simulated) != 0) {
        throw UsageError(std::string(simulated) + " cannot be used with --desktop");
      }
    }
  }
  // Comes last, so when both an option and the command are wrong, the message is about the option.
  options.what = parseCommand(words);
  return options;
}
