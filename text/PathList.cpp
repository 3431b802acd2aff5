#include "text/PathList.h"

#include "text/PathText.h"

PathList PathList::ofURLs(NSURLArray urls) {
  PathList list;
  list.urls_ = std::move(urls);
  return list;
}

std::string_view PathList::operator[](std::size_t index) const {
  std::size_t shared = urls_ ? urls_->size() : 0;
  if (index < shared) return normalise((*urls_)[index].path());
  return owned_[index - shared];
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
