// The catalogue of system symbols: our own vector drawings, built into the program.
#pragma once

#include <optional>
#include <string>

struct SymbolDrawing {
  std::string svg;
  double width;  // the drawing's size in units; 100 units are one point size
  double height;
};

const SymbolDrawing* findSymbolDrawing(const std::string& name);
