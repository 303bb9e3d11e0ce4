/*
 * Times STUN messages in memory, with no socket: each round encodes a datagram under a shared key
 * and parses it with the same key, once for a binding request and once for a success response
 * carrying an IPv6 address.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "protocol/stun/stun.hpp"

namespace {

using namespace tavren::protocol;

const std::vector<uint8_t> kKey(32, 0x5A);

// What every probe costs the sender and the receiver: build a request, then verify it.
void BM_StunRequestBuildAndVerify(benchmark::State& state) {
  TransactionId id{};
  for (auto _ : state) {
    // Changes the id each round, so that consecutive datagrams differ.
    ++id[0];
    const auto datagram = encode_stun(BindingRequest{id}, kKey);
    auto parsed = parse_stun(datagram, kKey);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StunRequestBuildAndVerify);

void BM_StunSuccessV6BuildAndVerify(benchmark::State& state) {
  const auto mapped = *parse_socket_address("[2001:db8::1]:443");
  TransactionId id{};
  for (auto _ : state) {
    ++id[0];
    const auto datagram = encode_stun(BindingSuccess{mapped, id}, kKey);
    auto parsed = parse_stun(datagram, kKey);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StunSuccessV6BuildAndVerify);

}  // namespace
