/*
 * Maps a kind to its D-Bus name, the last return serving Unavailable and any value outside the
 * enum.
 */
#include "host/service/RequestError.h"

const char* RequestError::name() const {
  switch (kind_) {
    case InvalidArgument:
      return "org.trovik.Extension1.Error.InvalidArgument";
    case UnknownMenu:
      return "org.trovik.Extension1.Error.UnknownMenu";
    case Unavailable:
      break;
  }
  return "org.trovik.Extension1.Error.Unavailable";
}
