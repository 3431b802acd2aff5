// What a deferred menu keeps of its selection until one of its items' actions needs the paths: a
// file manager's own references to its files, taken on its main thread when the menu is made
// (cheap), and made into paths later, on a worker thread. Each file manager keeps its own kind
// (GIO's files for the GTK file managers, KIO's items for Dolphin); the client only asks for the
// paths and lets the selection go.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace trovik_plugin {

// A selection whose paths cannot be told (a name that reads like several, a file gone): the
// action is not sent, and the message, written for the user, says why.
class SelectionProblem : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class KeptSelection {
 public:
  virtual ~KeptSelection() = default;

  // On the file manager's main thread, when an action is chosen (or a menu must carry the paths):
  // what of the file manager's own objects only its thread may read, read now, so that a large
  // selection costs the menu nothing and paths() can run elsewhere. Called before every paths();
  // a second call reads nothing again. The default reads nothing.
  virtual void readOnOwnThread() const {}

  // The selection's paths, in order, as the file system's bytes; from any thread once
  // readOnOwnThread() has run, and more than once. Throws SelectionProblem when they cannot be
  // told.
  virtual std::vector<std::string> paths() const = 0;
};

}  // namespace trovik_plugin
