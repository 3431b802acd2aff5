/*
 * Maps each kind of failure to its D-Bus error name, with Unavailable's as the fallback.
 */
#include "host/service/RequestError.h"

#include "host/protocol/Names.h"

const char* RequestError::name() const {
  switch (kind_) {
    case InvalidArgument:
      return trovik_protocol::kInvalidArgument;
    case UnknownMenu:
      return trovik_protocol::kUnknownMenu;
    case Unavailable:
      break;
  }
  return trovik_protocol::kUnavailable;
}
