// The smallest C++20 program: proves the compiler, libc++ and caught exceptions under Node.js.
#include <cstdio>
#include <numeric>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

template <typename T>
concept Summable = requires(T a, T b) { a + b; };

template <Summable T>
T sum(std::span<const T> values) {
  return std::accumulate(values.begin(), values.end(), T{});
}

}  // namespace

int main() {
  std::puts("hello from WebAssembly");
  const std::vector<int> values{1, 2, 3, 4};
  std::printf("sum %d\n", sum<int>(values));
  try {
    throw std::runtime_error("caught");
  } catch (const std::exception& e) {
    std::printf("exception %s\n", e.what());
  }
  return 0;
}
