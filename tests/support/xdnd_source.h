// A drag source for tests on an X display: it drags files onto a window the
// way a file manager does with X drag and drop (XDND, version 5): on a
// connection of its own it owns the XdndSelection, sends XdndEnter and
// XdndPosition to the target, drops when the target accepts and answers the
// target's request for "text/uri-list" with the files' URIs, until the target
// says it has finished (or the source is dropped).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace lumeko::testing_support {

// "file://" and the path with every byte outside the unreserved set and "/"
// written as %XX.
std::string file_uri(const std::string& path);

class XdndSource {
 public:
  // Drags the files to the point (x, y) of the target window, on the display
  // named (none: $DISPLAY), on a thread of its own. The target is the X
  // window given, or with 0 the first window that takes drops.
  XdndSource(std::vector<std::string> paths, int x, int y, const char* display = nullptr,
             unsigned long target = 0);
  ~XdndSource();
  XdndSource(const XdndSource&) = delete;
  XdndSource& operator=(const XdndSource&) = delete;

  bool found_target() const;
  bool accepted() const;   // the target's status said yes
  bool data_sent() const;  // the target asked for the files
  bool finished() const;   // the target said it is done

 private:
  struct Run;
  std::unique_ptr<Run> run_;
};

}  // namespace lumeko::testing_support
