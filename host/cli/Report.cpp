// The host's two reports: one JSON object for scripts, and a text report for people.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "host/cli/Host.h"
#include "hud/HUDContent.h"
#include "platform/appkit/AppKit.h"

using nlohmann::ordered_json;

namespace {

struct HUDRecord {
  HUDContent content;
  NSRect frame;
  std::optional<double> duration;  // from showing to the start of the fade-out
  bool completed;                  // faded out and ordered out by its own dismissal
};

HUDRecord recordOf(const NSWindow& panel) {
  HUDRecord record{readHUDContent(panel).value_or(HUDContent{}), panel.frame(), std::nullopt,
                   false};
  bool fadedOut = panel.lastAnimationTarget() == 0.0;
  if (fadedOut && panel.orderedFrontAt() && panel.lastAnimationStart()) {
    // Rounded to the microsecond: the clock's own arithmetic leaves dust in the last digits.
    double seconds = *panel.lastAnimationStart() - *panel.orderedFrontAt();
    record.duration = std::round(seconds * 1e6) / 1e6;
  }
  record.completed = fadedOut && !panel.isVisible() && !panel.isAnimating();
  return record;
}

// The value, or null where there is none.
template <class T>
ordered_json orNull(const std::optional<T>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

std::string tintName(const std::string& colour) {
  if (colour == "systemOrangeColor") return "orange";
  if (colour == "systemGreenColor") return "green";
  return colour;
}

ordered_json menuJSON(const NSMenu& menu) {
  ordered_json items = ordered_json::array();
  for (const auto& item : menu.itemArray()) {
    ordered_json entry;
    entry["title"] = item->title();
    entry["action"] = orNull(item->action());
    entry["image"] = item->image() && item->image()->symbolName()
                         ? ordered_json(*item->image()->symbolName())
                         : ordered_json(nullptr);
    entry["submenu"] = item->submenu() ? menuJSON(*item->submenu()) : ordered_json(nullptr);
    items.push_back(entry);
  }
  return {{"title", menu.title()}, {"items", items}};
}

void menuText(const NSMenu& menu, const std::string& indent, std::ostringstream& out) {
  const auto& items = menu.itemArray();
  for (std::size_t i = 0; i < items.size(); ++i) {
    bool last = i + 1 == items.size();
    const auto& item = items[i];
    out << indent << (last ? "└─ " : "├─ ") << item->title();
    if (item->action()) out << "  [" << *item->action() << "]";
    if (item->image() && item->image()->symbolName())
      out << "  (" << *item->image()->symbolName() << ")";
    if (item->submenu()) out << "  ▸";
    out << "\n";
    if (item->submenu()) menuText(*item->submenu(), indent + (last ? "   " : "│  "), out);
  }
}

// What the report holds in place of the pasteboard's text until it is written.
const char* const kTextStandIn = "\x01pasteboard text\x01";

// JSON text must be valid UTF-8: bytes that are not are shown as U+FFFD (the pasteboard file
// keeps them exactly).
std::string dumped(const ordered_json& value) {
  return value.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

// The text as a JSON string, quotes and all, exactly as dumped() writes it, 16 KiB at a time (small
// enough that each piece's strings come from memory malloc already holds). A piece ends just after
// an ASCII byte, where the dump's UTF-8 decoder is always between characters, so the pieces escape
// as the whole text does.
void writeEscaped(std::string_view text, std::FILE* file) {
  const std::size_t piece = std::size_t{16} << 10;
  std::fputc('"', file);
  while (!text.empty()) {
    std::size_t end = std::min(piece, text.size());
    while (end < text.size() && static_cast<unsigned char>(text[end - 1]) >= 0x80) ++end;
    std::string escaped = dumped(ordered_json(text.substr(0, end)));
    std::fwrite(escaped.data() + 1, 1, escaped.size() - 2, file);
    text.remove_prefix(end);
  }
  std::fputc('"', file);
}

}  // namespace

void writeReportJSON(const HostReport& report, std::FILE* file) {
  auto pasteboard = NSPasteboard::generalPasteboard();
  ordered_json out;
  out["menu"] = report.menu ? menuJSON(*report.menu) : ordered_json(nullptr);
  const std::shared_ptr<const std::string>& string = report.pasteboardString;
  // The pasteboard's text, which may be a million paths, is written straight from the pasteboard's
  // own string where this stand-in stands in the dump: never copied into the object whole, nor
  // escaped whole into a second string.
  out["pasteboard"] = {{"changeCount", pasteboard->changeCount()},
                       {"types", pasteboard->types()},
                       {"string", string ? ordered_json(kTextStandIn) : ordered_json(nullptr)}};
  ordered_json huds = ordered_json::array();
  for (const auto& panel : report.huds) {
    HUDRecord r = recordOf(*panel);
    huds.push_back(
        {{"symbol", r.content.symbol},
         {"tint", tintName(r.content.tint)},
         {"title", r.content.title},
         {"detail", orNull(r.content.detail)},
         {"duration", orNull(r.duration)},
         {"frame", {r.frame.origin.x, r.frame.origin.y, r.frame.size.width, r.frame.size.height}},
         {"completed", r.completed}});
  }
  out["huds"] = huds;
  ordered_json opened = ordered_json::array();
  for (const NSURL& url : NSWorkspace::sharedWorkspace()->openedURLs()) {
    opened.push_back(url.absoluteString());
  }
  out["openedURLs"] = opened;
  out["toolbar"] = report.toolbar ? ordered_json{{"name", report.toolbar->name},
                                                 {"toolTip", report.toolbar->toolTip}}
                                  : ordered_json(nullptr);
  out["toolbarImageFiles"] = report.toolbarImageFiles;
  out["settings"] = report.settings
                        ? ordered_json{{"path", report.settings->path},
                                       {"defaultCopyIsShell", report.settings->defaultCopyIsShell}}
                        : ordered_json(nullptr);
  out["error"] = report.error ? ordered_json{{"domain", report.error->domain},
                                             {"code", report.error->code},
                                             {"message", report.error->message}}
                              : ordered_json(nullptr);
  std::string text = dumped(out) + "\n";
  std::size_t standIn = string ? text.find(dumped(ordered_json(kTextStandIn))) : std::string::npos;
  if (standIn == std::string::npos) {
    std::fwrite(text.data(), 1, text.size(), file);
    return;
  }
  // The menu, the only member before the pasteboard, holds the extension's own titles, so the
  // first stand-in is the text's.
  std::fwrite(text.data(), 1, standIn, file);
  writeEscaped(*string, file);
  std::size_t after = standIn + dumped(ordered_json(kTextStandIn)).size();
  std::fwrite(text.data() + after, 1, text.size() - after, file);
}

void writeReportText(const HostReport& report, std::FILE* file) {
  std::ostringstream out;
  if (report.menuAsked && !report.menu) out << "No menu\n";
  if (report.menu) {
    out << "Menu" << (report.menu->itemArray().empty() ? " (empty)" : "") << "\n";
    menuText(*report.menu, "", out);
  }
  if (report.toolbar) {
    out << "Toolbar item: " << report.toolbar->name << " — " << report.toolbar->toolTip << "\n";
  }
  for (const std::string& file : report.toolbarImageFiles) out << "Toolbar image: " << file << "\n";
  if (report.settings) {
    out << "Settings: " << report.settings->path
        << "\n  defaultCopyIsShell = " << (report.settings->defaultCopyIsShell ? "true" : "false")
        << "\n";
  }
  if (report.error) {
    out << "Error: " << report.error->domain << " " << report.error->code << ": "
        << report.error->message << "\n";
  }
  if (const std::shared_ptr<const std::string>& string = report.pasteboardString) {
    // A person reads the start of the text; --pasteboard-out or --json give all of it.
    const int shownLines = 40;
    const std::size_t shownBytes = 400;
    out << "Pasteboard:\n";
    std::size_t start = 0;
    int lines = 0;
    while (start <= string->size() && lines < shownLines) {
      std::size_t end = std::min(string->find('\n', start), string->size());
      std::string_view line = std::string_view(*string).substr(start, end - start);
      if (line.size() > shownBytes) {
        std::size_t cut = shownBytes;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        out << "  │ " << line.substr(0, cut) << " … (" << line.size() << " bytes)\n";
      } else {
        out << "  │ " << line << "\n";
      }
      start = end + 1;
      ++lines;
    }
    if (start <= string->size()) {
      auto rest =
          std::count(string->begin() + static_cast<std::ptrdiff_t>(start), string->end(), '\n') + 1;
      out << "  … and " << rest << " more lines\n";
    }
  }
  for (const auto& panel : report.huds) {
    HUDRecord r = recordOf(*panel);
    std::string tint = tintName(r.content.tint);
    out << "HUD: " << (tint == "orange" ? "⚠ " : "✔ ") << r.content.title;
    if (r.content.detail) out << " — " << *r.content.detail;
    out << "  [" << r.content.symbol << ", " << tint << ", at " << r.frame.origin.x << ","
        << r.frame.origin.y;
    if (r.duration) out << ", " << *r.duration << " s";
    out << (r.completed ? ", gone" : ", on screen") << "]\n";
  }
  for (const NSURL& url : NSWorkspace::sharedWorkspace()->openedURLs()) {
    out << "Opened: " << url.absoluteString() << "\n";
  }
  if (out.str().empty()) out << "Nothing happened.\n";
  std::string rest = out.str();
  std::fwrite(rest.data(), 1, rest.size(), file);
}
