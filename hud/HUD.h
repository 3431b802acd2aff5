// The transient confirmation panel: a symbol, a title and an optional second line beside the
// pointer, shown for a while, faded out, and then reported back through a completion.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

class NSPanel;

class HUD : public std::enable_shared_from_this<HUD> {
 public:
  HUD() = default;
  HUD(const HUD&) = delete;
  HUD& operator=(const HUD&) = delete;

  // Retires a panel still on screen, builds a new one, places it beside the pointer within the
  // pointer's screen and fades it in. After `duration` seconds it fades out, is ordered out, and
  // `completion` runs, exactly once per call. Main thread only; the HUD must be owned by a
  // std::shared_ptr. The detail moves into the panel: hand it over with std::move to avoid a copy.
  void show(
      const std::string& symbol, const std::string& title, std::optional<std::string> detail,
      double duration, std::function<void()> completion = [] {});

  // The panel shown most recently, until its own dismissal clears it.
  std::shared_ptr<NSPanel> panel() const { return panel_; }

 private:
  std::shared_ptr<NSPanel> buildPanel(const std::string& symbol, const std::string& title,
                                      std::optional<std::string> detail, double height);
  void present(const std::shared_ptr<NSPanel>& panel, double height, double duration,
               std::function<void()> completion);

  std::shared_ptr<NSPanel> panel_;
};
