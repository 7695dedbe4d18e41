// Noise transport against the bare AEAD it is built on, for full 24000-byte
// frame plaintexts, and the cost of one whole XX handshake (both sides).
//   net_bench --benchmark_filter=Frame
// Compare bytes_per_second of BM_NoiseFrame with BM_RawAeadFrame.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <mutex>
#include <vector>

#include "net/noise.h"

namespace lumeko::noise {
namespace {

constexpr std::size_t frame = 24000;

// Seal and open one frame with libsodium directly: the same key, nonce layout
// and buffers as the transport uses.
void BM_RawAeadFrame(benchmark::State& state) {
  if (sodium_init() < 0) state.SkipWithError("libsodium");
  std::vector<std::uint8_t> plain(frame, 0x5A), cipher(frame + tag_size), back(frame);
  unsigned char key[32];
  randombytes_buf(key, sizeof key);
  std::uint64_t counter = 0;
  for (auto _ : state) {
    unsigned char nonce[12] = {0};
    for (int i = 0; i < 8; ++i)
      nonce[4 + i] = static_cast<unsigned char>(counter >> (8 * i));
    ++counter;
    unsigned long long n = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(cipher.data(), &n, plain.data(), plain.size(),
                                              nullptr, 0, nullptr, nonce, key);
    if (crypto_aead_chacha20poly1305_ietf_decrypt(back.data(), &n, nullptr, cipher.data(),
                                                  cipher.size(), nullptr, 0, nonce, key) != 0)
      state.SkipWithError("decrypt");
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame));
}
BENCHMARK(BM_RawAeadFrame);

// The same through two transport cipher states, each call under the lock the
// connection task takes around it.
void BM_NoiseFrame(benchmark::State& state) {
  std::uint8_t key[32];
  randombytes_buf(key, sizeof key);
  CipherState send(std::span<const std::uint8_t, 32>(key, 32));
  CipherState receive(std::span<const std::uint8_t, 32>(key, 32));
  std::mutex mutex;
  std::vector<std::uint8_t> plain(frame, 0x5A), cipher(frame + tag_size), back(frame);
  for (auto _ : state) {
    {
      std::lock_guard lock(mutex);
      if (send.encrypt(plain, cipher.data()) != Failure::none) state.SkipWithError("encrypt");
    }
    {
      std::lock_guard lock(mutex);
      if (receive.decrypt(cipher, back.data()) != Failure::none) state.SkipWithError("decrypt");
    }
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame));
}
BENCHMARK(BM_NoiseFrame);

// Three messages, both roles, into transport states.
void BM_Handshake(benchmark::State& state) {
  HandshakeSettings a, b;
  a.role = Role::initiator;
  a.static_key = generate_keypair()->private_key;
  b.role = Role::responder;
  b.static_key = generate_keypair()->private_key;
  std::vector<std::uint8_t> message(256), payload;
  for (auto _ : state) {
    HandshakeState i(a), r(b);
    std::size_t n = 0;
    bool ok = i.write_message({}, message, n) == Failure::none &&
              r.read_message(std::span(message.data(), n), payload) == Failure::none &&
              r.write_message({}, message, n) == Failure::none &&
              i.read_message(std::span(message.data(), n), payload) == Failure::none &&
              i.write_message({}, message, n) == Failure::none &&
              r.read_message(std::span(message.data(), n), payload) == Failure::none;
    if (!ok) state.SkipWithError("handshake");
    auto ti = std::move(i).into_transport();
    auto tr = std::move(r).into_transport();
    benchmark::DoNotOptimize(ti.handshake_hash);
    benchmark::DoNotOptimize(tr.handshake_hash);
  }
}
BENCHMARK(BM_Handshake)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lumeko::noise
