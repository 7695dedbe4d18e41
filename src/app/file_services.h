// The program's transfer and clipboard services for the desktop: the transfer
// jobs on the run time, the image preparation and the X clipboard's picture.
#pragma once

#include <functional>
#include <memory>

#include "desktop/state.h"
#include "net/runtime.h"
#include "os/gui/paste_watch.h"

namespace lumeko {

// Fills the transfers, fetches, paste and image loading of `files`; `wake`
// asks the UI for a frame, also while the window is hidden; a paste checks
// `clipboard` against the count its request was made at.
void add_program_transfers(FileServices& files, Runtime& runtime, std::function<void()> wake,
                           std::shared_ptr<os::ClipboardSequence> clipboard);

}  // namespace lumeko
