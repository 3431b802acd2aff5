// What the process knows of itself and of the machine it runs on.
#pragma once

#include <cstddef>

class NSProcessInfo {
 public:
  static NSProcessInfo& processInfo();

  // The processor cores this process may run on now: those its affinity mask allows (a container
  // or `taskset` may allow fewer than the machine has), at least one.
  std::size_t activeProcessorCount() const;
};
