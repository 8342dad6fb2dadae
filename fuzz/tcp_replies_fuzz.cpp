// The TCP client's replies are outside input. The input's first byte picks a command;
// the rest is what the server answers. Every reply ends in a result or a
// ServerCommError, never a crash, an allocation the reply did not pay for, or a file
// outside the target folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "networking/qarn_corvane_cast_client.h"
#include "networking/server_comm_error.h"

namespace {

using namespace qarn::networking;

// Answers reads from the fuzzer's bytes; writes go nowhere.
class ReplaySocket : public ISocket {
 public:
  ReplaySocket(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  std::vector<uint8_t> Read(size_t count) override {
    // Checked before allocating: a reply cannot announce more than it holds.
    if (count > m_size - m_offset)
      throw ServerCommError("Error Reading Data.");
    std::vector<uint8_t> bytes(m_data + m_offset, m_data + m_offset + count);
    m_offset += count;
    return bytes;
  }
  void Write(uint8_t) override {}
  void Write(const uint8_t*, size_t) override {}
  void Write(const std::vector<uint8_t>&) override {}
  void Connect() override {}
  void Close() override {}

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_offset = 0;
};

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "qarn-tcp-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      std::abort();
    return std::filesystem::path(pattern) / "songs";
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  QarnCorvaneCastClient client("127.0.0.1", std::make_unique<ReplaySocket>(data + 1, size - 1));
  std::ostringstream out;
  try {
    switch (data[0] % 10) {
      case 0:
        client.GetLatestLog(out);
        break;
      case 1:
        client.GetScoreFile(out);
        break;
      case 2:
        client.GetShowData(out);
        break;
      case 3:
        client.GetShowInfo();
        break;
      case 4:
        client.GetCorvaneFileInfo();
        break;
      case 5:
        client.GetCorvaneVersion();
        break;
      case 6:
        client.GetLatestLogVersion();
        break;
      case 7:
        client.Login(qarn::core::ApiCredential(std::vector<uint8_t>(20, 1)));
        break;
      case 8:
        client.GetArtwork(Folder());
        break;
      case 9: {
        const std::filesystem::path written = client.GetCorvaneFileByNumber("1", Folder());
        if (written.parent_path() != Folder())
          __builtin_trap();  // a song never lands outside its folder
        break;
      }
    }
  } catch (const ServerCommError&) {
  }
  if (data[0] % 10 >= 8) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(Folder(), ignored))
      std::filesystem::remove(entry.path(), ignored);
  }
  return 0;
}
