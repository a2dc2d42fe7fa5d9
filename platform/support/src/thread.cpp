#include "support/thread.h"

#include <pthread.h>

#include <array>
#include <exception>
#include <vector>

namespace support {

std::string thread_name_prefix(std::string_view name) {
  if (name.size() <= max_thread_name_bytes) return std::string(name);
  std::size_t cut = max_thread_name_bytes;
  // Step back over continuation bytes so that no multi-byte character is split.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut));
}

void set_current_thread_name(std::string_view name) {
  // A refused name leaves the thread unnamed; the work itself must still run.
  const std::string short_name = thread_name_prefix(name);
  (void)pthread_setname_np(pthread_self(), short_name.c_str());
}

std::string current_thread_name() {
  std::array<char, 64> buffer{};
  if (pthread_getname_np(pthread_self(), buffer.data(), buffer.size()) != 0) return {};
  return std::string(buffer.data());
}

void run_parts(std::size_t parts, const std::function<void(std::size_t)>& work) {
  std::vector<std::exception_ptr> failures(parts);
  const auto run = [&](std::size_t part) {
    try {
      work(part);
    } catch (...) {
      failures[part] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(parts > 0 ? parts - 1 : 0);
  for (std::size_t part = 1; part < parts; ++part) {
    auto started = spawn_named("parts", [&run, part] { run(part); });
    if (started) {
      threads.push_back(std::move(*started));
    } else {
      run(part);
    }
  }
  if (parts > 0) run(0);
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace support
