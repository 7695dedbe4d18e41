// The update manifest: the newest installer package as the update service
// describes it. The reader checks the form only; the updater checks the
// signature, the version and the digest.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/result.h"

namespace lumeko {

// Every key required, any other key refused.
struct Release {
  std::string version;
  std::uint64_t size = 0;  // bytes
  std::string sha256;      // hexadecimal
  std::string signature;   // hexadecimal
  bool operator==(const Release&) const = default;
};

Result<Release> read_release(std::string_view text);

}  // namespace lumeko
