#include "text/PathList.h"

PathList PathList::ofURLs(NSURLArray urls) {
  PathList list;
  list.urls_ = std::move(urls);
  return list;
}

std::size_t PathList::byteCountUpperBound() const {
  std::size_t bytes = 0;
  // A URL's path before normalise is at least as long as after it.
  if (urls_) {
    for (const NSURL& url : *urls_) bytes += url.path().size();
  }
  for (const std::string& path : owned_) bytes += path.size();
  return bytes;
}
