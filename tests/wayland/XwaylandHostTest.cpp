// trovik-host --desktop in a Wayland session (the compositor run by scripts/with-wayland.sh
// --xwayland inside scripts/with-desktop.sh): under Xwayland its copy stays on the CLIPBOARD after
// it has returned, for X11 clients (xclip), and for Wayland clients (wl-paste) where the compositor
// hands an X copy to them unasked (weston, mutter); where it does so only once an X window has the
// keyboard (KWin, sway), the host says so in one line, and Wayland clients indeed miss the copy.
// Without an X11 display it says that it needs one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/support/TestSupport.h"

using namespace testing_support;

namespace {

std::string xclip(const std::string& target = "UTF8_STRING") {
  ProcessResult read = run({"xclip", "-o", "-selection", "clipboard", "-t", target});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  return read.out;
}

std::string wlPaste() {
  // Bounded: wl-paste waits for data that never comes when the selection's owner is gone.
  ProcessResult read =
      run({"timeout", "5", "wl-paste", "--no-newline", "--type", "text/plain;charset=utf-8"});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  return read.out;
}

// Keepers serving this X display's CLIPBOARD.
std::string keeperCount() {
  return run({"sh", "-c",
              "for p in $(pgrep -x trovik-clipboar); do"
              "  tr '\\0' '\\n' </proc/$p/environ | grep -qxF \"DISPLAY=$DISPLAY\" && echo $p;"
              " done | wc -l"})
      .out;
}

// Whether the compositor under test hands an X selection to Wayland clients without an X window
// having the keyboard (as seen of each: KWin and sway do not).
bool compositorPassesXCopiesOn() {
  const char* compositor = std::getenv("TROVIK_COMPOSITOR");
  std::string name = compositor ? compositor : "weston";
  return name != "kwin" && name != "sway";
}

class XwaylandHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::getenv("WAYLAND_DISPLAY") && std::getenv("DISPLAY"))
        << "these tests need weston with Xwayland: run them under scripts/with-desktop.sh "
           "scripts/with-wayland.sh --xwayland";
  }
  ProcessResult host(std::vector<std::string> args, std::vector<std::string> prefix = {}) {
    args.insert(args.begin(),
                {TROVIK_HOST_BINARY, "--desktop", "--json", "--user-home", home_.path()});
    args.insert(args.begin(), prefix.begin(), prefix.end());
    return run(args, "", {"LANG=en_US.UTF-8", "LC_ALL=", "LANGUAGE="});
  }
  TempDir home_;
};

TEST_F(XwaylandHostTest, TheCopyStaysForX11AndWaylandClientsAfterTheHostReturns) {
  const std::string odd = "/tmp/x/\xff\xfe name", quoted = "/tmp/it's \"q\" $HOME";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string text;
  };
  const Case cases[] = {
      {"paths, invalid UTF-8 and quotes",
       {"--select", odd, "--select", quoted, "action", "copyPlain:"},
       shownAsText(odd + "\n" + quoted)},
      {"shell",
       {"--select", quoted, "--select", "/tmp/b", "action", "copyShell:"},
       "'/tmp/it'\\''s \"q\" $HOME' /tmp/b"},
      {"names", {"--select", odd, "action", "copyNames:"}, shownAsText("\xff\xfe name")},
  };
  for (const Case& c : cases) {
    ProcessResult r = host(c.args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The host has returned; its keeper serves the copy, here and through the compositor.
    EXPECT_EQ(xclip(), c.text) << c.what;
    std::string pasted;
    if (compositorPassesXCopiesOn()) {
      // The compositor's bridge hands it to Wayland clients when it gets to it.
      EXPECT_TRUE(eventually([&] { return (pasted = wlPaste()) == c.text; }))
          << c.what << ": " << pasted;
      EXPECT_EQ(r.err, "") << c.what;
    } else {
      // One line says that Wayland clients do not see it, and they do not.
      EXPECT_NE(r.err.find("Wayland clients once an X window has the keyboard"), std::string::npos)
          << c.what << ": " << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_NE(run({"timeout", "5", "wl-paste", "--no-newline"}).out, c.text) << c.what;
    }
    std::string targets = xclip("TARGETS");
    EXPECT_NE(targets.find("UTF8_STRING\n"), std::string::npos) << c.what << ": " << targets;
    EXPECT_TRUE(eventually([] { return keeperCount() == "1\n"; })) << keeperCount();
    // Still there a moment later: the keeper did not leave on the bridge's word.
    EXPECT_EQ(xclip(), c.text) << c.what;
  }
  // KWin and sway pass a Wayland client's copy to X, too, only while an X window has the keyboard.
  if (!compositorPassesXCopiesOn()) return;
  // A Wayland client takes the clipboard: the compositor's bridge takes the CLIPBOARD for it, and
  // the keeper leaves. (weston's bridge sends its claim to the X server with its next X traffic,
  // which xclip's window makes; the keeper cannot leave before that.)
  run({"sh", "-c", "printf theirs | wl-copy >/dev/null 2>&1"});
  EXPECT_TRUE(eventually([] { return wlPaste() == "theirs"; }));
  EXPECT_TRUE(eventually([] { return xclip() == "theirs"; }));
  EXPECT_TRUE(eventually([] { return keeperCount() == "0\n"; })) << keeperCount();
}

TEST_F(XwaylandHostTest, WithoutAnX11DisplayTheDesktopHostSaysItNeedsOneInOneLine) {
  ProcessResult r = host({"--select", "/tmp/a", "action", "copyPaths:"}, {"env", "-u", "DISPLAY"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("X11"), std::string::npos) << r.err;
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

}  // namespace
