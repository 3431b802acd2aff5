// End to end: the built trovik-host, driven as a script would drive it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/TestSupport.h"

using namespace testing_support;
using nlohmann::json;

namespace {

// Each test gets its own home and file directories, so a setting stored by one test cannot change
// what another copies.
class HostTest : public ::testing::Test {
 protected:
  // Without a display, unless the test gives one.
  ProcessResult host(std::vector<std::string> args, const std::string& display = "") {
    // The program and its home go in front of the arguments, so these start with options or the
    // command. The temporary home keeps the runs away from the real user's settings.
    args.insert(args.begin(), {TROVIK_HOST_BINARY, "--user-home", home_.path()});
    // The language is pinned because the tests choose menu items by their English titles; the
    // empty LC_ALL and LANGUAGE keep the caller's own values from overriding LANG.
    return run(args, "", {"LANG=en_US.UTF-8", "LC_ALL=", "LANGUAGE=", "DISPLAY=" + display});
  }
  // The report is parsed whatever the exit code was, so standard output must hold one JSON value
  // even when a failure is expected; otherwise parse throws and the test fails.
  json hostJSON(std::vector<std::string> args, int expectedExit = 0) {
    args.insert(args.begin(), "--json");
    ProcessResult r = host(args);
    EXPECT_EQ(r.exitCode, expectedExit) << r.err;
    return json::parse(r.out);
  }
  std::string file(const std::string& name) {
    std::string path = files_ / name;
    writeFile(path, "");
    return path;
  }
  TempDir home_, files_;
};

// The shared libraries that an ELF file names as NEEDED, as readelf reads them.
std::vector<std::string> neededLibraries(const std::string& elf) {
  ProcessResult r = run({"readelf", "--dynamic", "--wide", elf});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> needed;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::size_t open = line.find("(NEEDED)") == std::string::npos ? line.npos : line.find('[');
    if (open != line.npos) needed.push_back(line.substr(open + 1, line.rfind(']') - open - 1));
  }
  return needed;
}

// The files that the dynamic loader maps for a run, from its own account (LD_DEBUG=files, on
// standard error): "file=libgtk-3.so.0 [0];  needed by ...".
std::vector<std::string> loadedFiles(const std::string& err) {
  std::vector<std::string> files;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    std::size_t at = line.find("file=");
    bool loaded =
        line.find("needed by") != line.npos || line.find("dynamically loaded by") != line.npos;
    if (at != line.npos && loaded)
      files.push_back(line.substr(at + 5, line.find(' ', at) - at - 5));
  }
  return files;
}

bool isGtk(const std::string& library) {
  return library.find("libgtk-3.so") != library.npos || library.find("libgdk-3.so") != library.npos;
}

std::string joined(const std::vector<std::string>& names) {
  std::string all;
  for (const std::string& name : names) all += name + " ";
  return all;
}

TEST_F(HostTest, EveryWayInCopies) {
  std::string a = file("a b.txt"), c = file("c");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string text;
  };
  // Plain paths are joined by line feeds, shell paths by spaces. Quotes appear just where a path
  // needs them: "a b.txt" is quoted, while /Volumes/iCloud/x and /y are not. The trailing slash of
  // a folder named by the script fallback is dropped. In a choose argument, a slash separates the
  // submenu's title from the item's.
  const Case cases[] = {
      {"main menu item", {"--select", a, "--select", c, "choose", "Copy Path"}, a + "\n" + c},
      {"submenu item", {"--select", a, "choose", "Copy Path As/Shell-Quoted Paths"}, "'" + a + "'"},
      {"action", {"--select", c, "action", "copyNames:"}, "c"},
      {"toolbar click", {"--select", a, "menu", "toolbar"}, a},
      {"toolbar click with option", {"--option", "--select", a, "menu", "toolbar"}, "'" + a + "'"},
      {"toolbar click with shift", {"--shift", "--select", a, "menu", "toolbar"}, "a b.txt"},
      {"targeted folder", {"--target", files_.path(), "action", "copyPlain:"}, files_.path()},
      {"script fallback",
       {"--finder-select", "/Volumes/iCloud/x/", "--finder-select", "/y", "action", "copyShell:"},
       "/Volumes/iCloud/x /y"},
      {"script fallback, insertion location",
       {"--finder-insertion", "/Users/demo/Desktop/", "action", "copyPaths:"},
       "/Users/demo/Desktop"},
  };
  for (const Case& c : cases) {
    json out = hostJSON(c.args);
    EXPECT_EQ(out["pasteboard"]["string"], c.text) << c.what;
    EXPECT_EQ(out["pasteboard"]["types"], json::array({"public.utf8-plain-text"})) << c.what;
    // One copy shows exactly one HUD; the lines below index the first element, so the test stops
    // here if there is none.
    ASSERT_EQ(out["huds"].size(), 1u) << c.what;
    EXPECT_EQ(out["huds"][0]["tint"], "green");
    EXPECT_EQ(out["huds"][0]["duration"], 1.1);
    EXPECT_EQ(out["huds"][0]["completed"], true);
  }
}

TEST_F(HostTest, TheJsonObjectHasEveryMemberWithNullWhereItDoesNotApply) {
  // Nothing is selected and automation is denied, so there are no paths to copy: the pasteboard
  // stays null, and the run shows a warning and opens the privacy settings instead.
  json out = hostJSON({"--automation", "deny", "--mouse", "1000,600", "choose", "Copy Path"});
  for (const char* member :
       {"menu", "pasteboard", "huds", "openedURLs", "toolbar", "settings", "error"}) {
    EXPECT_TRUE(out.contains(member)) << member;
  }
  EXPECT_TRUE(out["toolbar"].is_null());
  EXPECT_TRUE(out["settings"].is_null());
  EXPECT_TRUE(out["error"].is_null());
  EXPECT_TRUE(out["pasteboard"]["string"].is_null());
  EXPECT_EQ(out["menu"]["title"], "");
  const json& items = out["menu"]["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], json({{"title", "Copy Path"},
                            {"action", "copyPaths:"},
                            {"image", "doc.on.clipboard"},
                            {"submenu", nullptr}}));
  // An item that opens a submenu has no action of its own, just as the plain item above has a null
  // submenu.
  EXPECT_TRUE(items[1]["action"].is_null());
  EXPECT_EQ(items[1]["submenu"]["items"].size(), 2u);
  ASSERT_EQ(out["huds"].size(), 1u);
  const json& warning = out["huds"][0];
  EXPECT_EQ(warning["symbol"], "exclamationmark.triangle.fill");
  EXPECT_EQ(warning["tint"], "orange");
  EXPECT_EQ(warning["duration"], 3.0);
  // The panel is 300 wide and 72 high, centred under the pointer with a gap of 24: x is 1000 - 150
  // = 850 and y is 600 - 24 - 72 = 504, with y pointing up.
  EXPECT_EQ(warning["frame"], json::array({850, 504, 300, 72}));
  EXPECT_EQ(
      out["openedURLs"],
      json::array({"x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"}));

  // The toolbar command builds no menu and copies nothing, so here the menu is null and the
  // toolbar is filled, the reverse of the run above.
  json toolbar = hostJSON({"toolbar"});
  EXPECT_EQ(toolbar["toolbar"],
            json({{"name", "Trovik"}, {"toolTip", "Copy the paths of the selected items"}}));
  EXPECT_TRUE(toolbar["menu"].is_null());
  EXPECT_TRUE(toolbar["huds"].empty());
}

TEST_F(HostTest, UsageErrorsExitTwoWithOneLine) {
  // The list covers a missing or unknown command, bad argument values, unknown titles and actions,
  // and options that contradict each other. Numbers must be finite and screen sizes positive,
  // which also goes for the rectangle after the slash. The clash with --desktop is found whichever
  // option comes first.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"fly"},
      {"menu"},
      {"menu", "pocket"},
      {"settings", "set-shell", "maybe"},
      {"--automation", "sometimes", "toolbar"},
      {"--screen", "1,2,3", "toolbar"},
      {"--no-such-option", "toolbar"},
      {"choose", "Nothing Like This"},
      {"action", "eraseDisk:"},
      {"--mouse", "nan,nan", "toolbar"},
      {"--mouse", "inf,0", "toolbar"},
      {"--mouse", "", "toolbar"},
      {"--screen", "0,0,inf,inf", "toolbar"},
      {"--screen", "0,0,0,800", "toolbar"},
      {"--screen", "0,0,-1280,800", "toolbar"},
      {"--screen", "0,0,1280,800/0,0,1280,-1", "toolbar"},
      {"--screen", "0,0,1280,800/0,0,0,775", "toolbar"},
      {"--user-home", "", "toolbar"},
      // The real desktop has its own screens, pointer and keys, and needs a display.
      {"--desktop", "--screen", "0,0,800,600", "toolbar"},
      {"--desktop", "--no-screens", "toolbar"},
      {"--desktop", "--mouse", "1,1", "toolbar"},
      {"--option", "--desktop", "toolbar"},
      {"--desktop", "--shift", "toolbar"},
      {"--desktop", "--command", "toolbar"},
      {"--desktop", "--control", "toolbar"},
      {"--desktop", "--select", "/tmp", "menu", "toolbar"},
  };
  for (const auto& args : bad) {
    ProcessResult r = host(args);
    EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(args);
    // rfind with position 0 matches at the start alone, so the message must begin with the
    // program's name.
    EXPECT_EQ(r.err.rfind("trovik-host: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // Standard output stays empty, so a script that reads it never takes an error for a result.
    EXPECT_EQ(r.out, "");
  }
  ProcessResult help = host({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("trovik-host [OPTIONS] COMMAND [ARGS]\n", 0), 0u);
}

TEST_F(HostTest, TheSettingsWriterReportsItsErrorAndExitsOne) {
  json set = hostJSON({"settings", "set-shell", "true"});
  EXPECT_EQ(set["settings"]["defaultCopyIsShell"], true);
  EXPECT_EQ(set["settings"]["path"],
            home_.path() + "/Library/Application Support/Trovik/settings.plist");
  // This is a new process, so the value can come from nowhere but the settings file under the
  // shared home.
  EXPECT_EQ(hostJSON({"settings", "get"})["settings"]["defaultCopyIsShell"], true);
  EXPECT_EQ(hostJSON({"--select", file("x y"), "choose", "Copy Path"})["pasteboard"]["string"],
            "'" + files_.path() + "/x y'");  // the main item now copies shell-quoted

  TempDir other;
  makeDirs(other / "Library/Application Support");
  // A regular file stands where the settings folder belongs, so the folder cannot be created and
  // the write fails with 516, Cocoa's code for a file that already exists.
  writeFile(other / "Library/Application Support/Trovik", "in the way");
  // This calls run directly because host would put the fixture's home in front, and the blocked
  // home is a different one.
  ProcessResult r = run(
      {TROVIK_HOST_BINARY, "--json", "--user-home", other.path(), "settings", "set-shell", "true"});
  EXPECT_EQ(r.exitCode, 1);
  json out = json::parse(r.out);
  EXPECT_EQ(out["error"]["domain"], "NSCocoaErrorDomain");
  EXPECT_EQ(out["error"]["code"], 516);
  EXPECT_FALSE(out["error"]["message"].get<std::string>().empty());
}

TEST_F(HostTest, OutputsPasteboardBytesHudAndToolbarPictures) {
  // Paths with a newline and bytes that are not UTF-8 come through --select-from untouched; the
  // text on the pasteboard shows U+FFFD for the byte that is not UTF-8.
  std::string odd = "/tmp/odd\nname\xFF";
  writeFile(files_ / "list", "/tmp/plain" + std::string(1, '\0') + odd + std::string(1, '\0'));
  std::string pasteboard = files_ / "pasteboard", hud = files_ / "hud.png";
  // Files there already, longer than what is written now, hold only the new bytes afterwards.
  writeFile(pasteboard, std::string(4096, 'x'));
  writeFile(hud, std::string(1 << 20, 'x'));
  ProcessResult r = host({"--select-from", files_ / "list", "--pasteboard-out", pasteboard,
                          "--hud-png", hud, "action", "copyPlain:"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readFile(pasteboard), "/tmp/plain\n/tmp/odd\nname\xEF\xBF\xBD");
  EXPECT_LT(readFile(hud)->size(), std::size_t{1} << 20);
  EXPECT_EQ(readFile(hud)->substr(readFile(hud)->size() - 8),
            std::string("IEND\xAE\x42\x60\x82", 8));
  EXPECT_EQ(readFile(hud)->substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_NE(r.out.find("HUD: "), std::string::npos);

  ProcessResult images = host({"toolbar-image", files_ / "img"});
  ASSERT_EQ(images.exitCode, 0) << images.err;
  json listed = hostJSON({"toolbar-image", files_ / "img"})["toolbarImageFiles"];
  ASSERT_EQ(listed.size(), 3u);
  for (const char* size : {"18", "36", "54"}) {
    std::string name = files_ / ("img/toolbar-" + std::string(size) + ".png");
    auto png = readFile(name);
    ASSERT_TRUE(png) << size;
    EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
    EXPECT_NE(images.out.find("Toolbar image: " + name), std::string::npos) << images.out;
  }
}

TEST_F(HostTest, ALargeSelectionFileGivesEveryPathInItsOrder) {
  // Some megabytes of paths, which are made into URLs a piece at a time on several cores: paths of
  // many lengths, one longer than a piece, some ending in "/" (which the URL drops), the root, and
  // a last path without its NUL.
  constexpr int kPaths = 60000;
  std::string list, expected;
  for (int i = 0; i < kPaths; ++i) {
    std::string path = "/d";
    path += std::to_string(i % 97);
    path += '/';
    path.append(static_cast<std::size_t>(i % 61), 'x');
    path += std::to_string(i);
    if (i == kPaths / 2) path.append((std::size_t{1} << 20) + 5, 'y');
    if (i % 7 == 0) path += '/';
    if (i == 12345) path.assign(1, '/');
    list += path;
    if (i + 1 != kPaths) list += '\0';
    if (i != 0) expected += '\n';
    expected.append(path, 0, path.size() - (path.size() > 1 && path.back() == '/'));
  }
  writeFile(files_ / "list", list);
  std::string pasteboard = files_ / "pasteboard";
  // A file nobody writes is mapped; one that another process has open for writing cannot be held
  // still, and is read.
  for (bool openForWriting : {false, true}) {
    int writer = openForWriting ? ::open((files_ / "list").c_str(), O_WRONLY | O_CLOEXEC) : -1;
    ASSERT_EQ(writer < 0, !openForWriting);
    ProcessResult r = host(
        {"--select-from", files_ / "list", "--pasteboard-out", pasteboard, "action", "copyPlain:"});
    if (writer >= 0) ::close(writer);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(readFile(pasteboard) == expected) << openForWriting;  // not printed: megabytes
  }
}

TEST_F(HostTest, AJsonReportOfAMillionBytesHoldsTheTextAsAPeerReadsIt) {
  // A few megabytes of paths with what JSON must escape (quotes, backslashes, control
  // characters, the line feeds between them) and characters of two to four bytes, so that the
  // text is written in pieces and pieces meet inside escapes and characters.
  const char* parts[] = {
      "\"", "\\", "\t", "\x01", "\x7f", "\xC3\xA9", "\xE5\x90\x8D", "\xF0\x9F\x93\x81", "a", "/"};
  std::string list;
  // A path has 5 bytes of prefix, at least one digit and 12 parts: each of the ten parts once, 16
  // bytes, and two of them again. That makes at least 24 bytes, or 2.4 million for the list, which
  // clears the 2 MiB checked below. The factor 7 shifts the starting part from path to path, so
  // the order varies.
  for (int i = 0; i < 100000; ++i) {
    std::string path = "/tmp/" + std::to_string(i);
    for (int k = 0; k < 12; ++k) path += parts[(i * 7 + k * 3) % 10];
    list += path + std::string(1, '\0');
  }
  writeFile(files_ / "list", list);
  std::string pasteboard = files_ / "pasteboard", report = files_ / "report.json";
  ProcessResult r = host({"--json", "--select-from", files_ / "list", "--pasteboard-out",
                          pasteboard, "action", "copyPlain:"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_GT(readFile(pasteboard)->size(), std::size_t{2} << 20);
  // The report goes through a file because a text of this size would not fit in a command-line
  // argument.
  writeFile(report, r.out);
  // Python's json module reads back the pasteboard's exact text.
  ProcessResult peer = run({"python3", "-c",
                            "import json, sys\n"
                            "text = json.load(open(sys.argv[1], encoding='utf-8'))"
                            "['pasteboard']['string']\n"
                            "print(text.encode('utf-8') == open(sys.argv[2], 'rb').read())",
                            report, pasteboard});
  EXPECT_EQ(peer.out, "True\n") << peer.err;
  // And the report is, byte for byte, the whole object dumped at once.
  nlohmann::ordered_json whole = nlohmann::ordered_json::parse(r.out);
  // The ordered type keeps the members in the order they were read; the plain json type would sort
  // them by name and the bytes would differ. EXPECT_TRUE also keeps a mismatch from printing two
  // texts of several megabytes.
  EXPECT_TRUE(whole.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n" ==
              r.out);
}

TEST_F(HostTest, AnOutputThatCannotBeWrittenExitsOneNamingIt) {
  std::string a = file("a");
  struct Case {
    std::string redirect;  // of standard output, by the shell
    std::vector<std::string> args;
    std::string named;
  };
  // Every write to /dev/full fails as if the disk were full, and >&- starts the program with
  // standard output closed. Both are failures of output, not of usage, so the exit code is 1 and
  // not 2.
  const Case cases[] = {
      {"", {"--select", a, "--pasteboard-out", "/dev/full", "action", "copyPaths:"}, "/dev/full"},
      {"", {"--select", a, "--hud-png", "/dev/full", "action", "copyPaths:"}, "/dev/full"},
      {"> /dev/full", {"toolbar"}, "standard output"},
      {">&-", {"--json", "toolbar"}, "standard output"},
  };
  for (const Case& c : cases) {
    // With sh -c, the word after the script becomes $0 and the rest become $@, so arguments with
    // spaces pass unsplit. exec replaces the shell, so the exit code and messages are the
    // program's own.
    std::vector<std::string> argv = {
        "sh",          "-c",        "exec \"$0\" \"$@\" " + c.redirect, TROVIK_HOST_BINARY,
        "--user-home", home_.path()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessResult r = run(argv);
    EXPECT_EQ(r.exitCode, 1) << c.named;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST_F(HostTest, OnlyTheDesktopLoadsGtk) {
  // The program needs no GTK library; its desktop module needs GTK's and GDK's.
  std::vector<std::string> program = neededLibraries(TROVIK_HOST_BINARY);
  std::vector<std::string> module = neededLibraries(TROVIK_BACKEND_MODULE);
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(std::count_if(program.begin(), program.end(), isGtk), 0) << joined(program);
  EXPECT_EQ(std::count_if(module.begin(), module.end(), isGtk), 2) << joined(module);

  // A run without --desktop maps neither. With --desktop the module comes in, GTK with it, its
  // symbols bound to the program's (at once), and it says that there is no display to open.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::size_t gtkFiles;
    std::string err;
  };
  const Case cases[] = {
      {{"--select", "/tmp", "menu", "items"}, 0, 0, ""},
      {{"--select", "/tmp", "--pasteboard-out", files_ / "out", "action", "copyPaths:"}, 0, 0, ""},
      {{"--desktop", "--select", "/tmp", "action", "copyPaths:"},
       2,
       2,
       "trovik-host: --desktop: needs an X11 display, and DISPLAY is not set\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {TROVIK_HOST_BINARY, "--user-home", home_.path()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessResult r = run(argv, "", {"DISPLAY=", "LD_DEBUG=files"});
    std::vector<std::string> files = loadedFiles(r.err);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    ASSERT_FALSE(files.empty()) << r.err;
    EXPECT_EQ(static_cast<std::size_t>(std::count_if(files.begin(), files.end(), isGtk)),
              c.gtkFiles)
        << joined(files);
    if (!c.err.empty()) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
}

TEST_F(HostTest, TheDesktopModuleLeavesThePlatformToTheProgram) {
  // One main queue, one pasteboard and one set of windows in the process: the module binds to the
  // program's, and holds no platform code of its own (the dynamic symbols, as nm reads them).
  ProcessResult module = run({"nm", "--dynamic", "--demangle", TROVIK_BACKEND_MODULE});
  ProcessResult program =
      run({"nm", "--dynamic", "--demangle", "--defined-only", TROVIK_HOST_BINARY});
  ASSERT_EQ(module.exitCode, 0) << module.err;
  ASSERT_EQ(program.exitCode, 0) << program.err;
  for (const char* symbol : {"DispatchQueue::main()", "setAppKitBackend(AppKitBackend const&)",
                             "isMainThread()", "PasteboardRecord::write("}) {
    EXPECT_NE(module.out.find(std::string("U ") + symbol), std::string::npos) << symbol;
    EXPECT_NE(program.out.find(std::string("T ") + symbol), std::string::npos) << symbol;
  }
  std::istringstream lines(module.out);
  for (std::string line; std::getline(lines, line);) {
    bool platform = line.find(" DispatchQueue::") != line.npos ||
                    line.find(" NSString::") != line.npos || line.find(" NSURL::") != line.npos ||
                    line.find(" PasteboardRecord::") != line.npos;
    EXPECT_FALSE(platform && line.find(" T ") != line.npos) << line;
  }
}

TEST_F(HostTest, ADesktopModuleThatDoesNotLoadIsAOneLineUsageError) {
  // trovik-host looks for the module beside itself: a copy of it, beside its bundle, gets each.
  namespace fs = std::filesystem;
  const std::string module = "trovik-backend-gtk3-x11.so";
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;
    std::string reason;
  };
  const Case cases[] = {
      {"missing", [](const std::string&) {}, module + ": cannot open shared object file"},
      {"not a shared object",
       [](const std::string& path) { writeFile(path, std::string(4096, 'x')); },
       "invalid ELF header"},
      {"built for another version",
       [](const std::string& path) { fs::copy_file(TROVIK_OTHER_VERSION_MODULE, path); },
       module + " was built for another version of this program"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    fs::copy_file(TROVIK_HOST_BINARY, dir / "trovik-host");
    fs::create_directory_symlink(builtBundlePath(), dir / "Trovik.appex");
    c.make(dir / module);
    ProcessResult r = run({dir / "trovik-host", "--user-home", home_.path(), "--desktop",
                           "--select", "/tmp", "action", "copyPaths:"},
                          "", {"DISPLAY=:0"});
    EXPECT_EQ(r.exitCode, 2) << c.what;
    EXPECT_EQ(r.err.rfind("trovik-host: --desktop: cannot load the gtk3-x11 backend: ", 0), 0u)
        << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
