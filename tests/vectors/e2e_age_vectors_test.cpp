// Every binary file of the public age test kit opens (or fails) as its header
// says; the released plaintext is checked by its SHA-256 digest.
#include <gtest/gtest.h>
#include <sodium.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "e2e/age.h"
#include "tests/support/vectors.h"

namespace lumeko::age {
namespace {

std::filesystem::path kit_dir() {
  return testing_support::vectors_dir() / "age" / "testdata";
}

// fields holds the header's "key: value" lines and body the bytes after the blank line, already
// inflated when the header says so. A key that appears twice keeps its last value.
struct Vector {
  std::map<std::string, std::string> fields;
  Bytes body;
};

Bytes inflate_all(const Bytes& in) {
  // Zeroed allocator fields make zlib use its own malloc and free.
  z_stream z{};
  EXPECT_EQ(inflateInit(&z), Z_OK);
  Bytes out;
  std::uint8_t buffer[65536];
  z.next_in = const_cast<Bytes::value_type*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  int rc;
  do {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    // avail_out is the space left unused, so the difference is what this round produced. A stream
    // of 100000 bytes comes out as 65536 and then 34464. A truncated or damaged stream leaves the
    // loop with a code other than Z_STREAM_END, which fails the check below.
    out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
  } while (rc == Z_OK);
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

Vector load(const std::string& name) {
  std::ifstream file(kit_dir() / name, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The first blank line ends the header. The body is binary and may hold the same two bytes
  // again, so later matches must not count.
  std::size_t end = all.find("\n\n");
  Vector v;
  std::istringstream lines(all.substr(0, end));
  for (std::string line; std::getline(lines, line);) {
    std::size_t colon = line.find(": ");
    // For "expect: no match" the separator is at 6, so the key is "expect" and the value starts at
    // 8.
    v.fields[line.substr(0, colon)] = line.substr(colon + 2);
  }
  v.body.assign(all.begin() + static_cast<std::ptrdiff_t>(end + 2), all.end());
  if (v.fields["compressed"] == "zlib") v.body = inflate_all(v.body);
  return v;
}

std::vector<std::string> binary_vectors() {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code overload turns a missing folder into an empty range instead of an exception
  // while the suite is being registered; HoldsTheBinaryVectors then reports it.
  for (const auto& entry : std::filesystem::directory_iterator(kit_dir(), ec)) {
    std::string name = entry.path().filename().string();
    std::ifstream file(entry.path(), std::ios::binary);
    std::string head(1024, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(file.gcount()));
    // The search stops at the blank line, so body bytes that happen to spell the phrase do not
    // drop a binary file.
    if (head.substr(0, head.find("\n\n")).find("armored: yes") == std::string::npos) {
      names.push_back(name);
    }
  }
  // Directory order is unspecified; sorting keeps the test order the same on every machine.
  std::sort(names.begin(), names.end());
  return names;
}

Error expected_error(const std::string& expect) {
  static const std::map<std::string, Error> table = {{"success", Error::none},
                                                     {"no match", Error::no_match},
                                                     {"HMAC failure", Error::hmac},
                                                     {"header failure", Error::header},
                                                     {"payload failure", Error::payload}};
  // at() throws on an outcome the table does not know, so a new kind of vector fails instead of
  // being taken for a known one.
  return table.at(expect);
}

std::string sha256_hex(const Bytes& bytes) {
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  return to_hex(digest);
}

// Runs the reader over a source that hands out at most `step` bytes per call.
Error read_all(const Identity& id, const Bytes& body, std::size_t step, Bytes& released) {
  std::size_t offset = 0;
  Reader reader([&](std::span<std::uint8_t> out) {
    // With step 7 and a roomy buffer, a 16-byte body is handed out as 7, 7, 2 and then 0, which is
    // the end of input.
    std::size_t n = std::min({out.size(), step, body.size() - offset});
    if (n != 0) std::memcpy(out.data(), body.data() + offset, n);
    offset += n;
    return n;
  });
  if (Error e = reader.open(id); e != Error::none) return e;
  while (true) {
    std::span<const std::uint8_t> chunk;
    Error e = reader.next(chunk);
    // The chunk is kept before the error is looked at, so whatever comes along with a failure is
    // compared too. An empty chunk without an error ends the file.
    released.insert(released.end(), chunk.begin(), chunk.end());
    if (e != Error::none || chunk.empty()) return e;
  }
}

class AgeVector : public testing::TestWithParam<std::string> {};

TEST_P(AgeVector, OpensAsTheKitSays) {
  Vector v = load(GetParam());
  // A file without a header names no identity: any key must fail on it.
  auto id = v.fields.contains("identity") ? parse_identity(v.fields["identity"])
                                          : std::optional<Identity>(generate_identity());
  ASSERT_TRUE(id);
  Error want = expected_error(v.fields["expect"]);

  Bytes released;
  Error got = decrypt(*id, v.body, [&](std::span<const std::uint8_t> chunk) {
    released.insert(released.end(), chunk.begin(), chunk.end());
  });
  EXPECT_EQ(got, want);
  if (v.fields.contains("payload")) {
    EXPECT_EQ(sha256_hex(released), v.fields["payload"]);
  }
  // A payload failure also needs a digest: it covers the part released before the damage. With the
  // other failures not a single byte may come out.
  if (want == Error::none || want == Error::payload) {
    ASSERT_TRUE(v.fields.contains("payload"));
  } else {
    EXPECT_TRUE(released.empty());
  }

  // The same through a source that dribbles the bytes in odd pieces.
  for (std::size_t step : {std::size_t{1} << 0, std::size_t{7}, std::size_t{65553}}) {
    if (step == 1 && v.body.size() > 300000) continue;  // keeps the run short
    Bytes dribbled;
    // Neither the result nor the released bytes may depend on how the input is cut up.
    EXPECT_EQ(read_all(*id, v.body, step, dribbled), want) << "step " << step;
    EXPECT_EQ(dribbled, released) << "step " << step;
  }
}

// The file name becomes the test name, and gtest takes only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Kit, AgeVector, testing::ValuesIn(binary_vectors()),
                         [](const auto& info) { return info.param; });

TEST(AgeKit, HoldsTheBinaryVectors) {
  // A kit folder that went missing must not pass as an empty, green suite.
  EXPECT_GE(binary_vectors().size(), 60u);
}

}  // namespace
}  // namespace lumeko::age
