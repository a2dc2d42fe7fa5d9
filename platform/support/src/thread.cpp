#include "support/thread.h"

#include <pthread.h>

#include <array>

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

}  // namespace support
