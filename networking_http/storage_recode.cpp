/*
 * Turns a served file into its stored form in memory, by way of the plain content.
 * RecodeServedFile checks the types, removes the served encoding and applies the stored one;
 * MakeServedFile builds the served form, the opposite of the first half. The encryption itself is
 * left to the security library.
 */
#include "networking_http/storage_recode.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "networking_http/memstream.h"
#include "security/crypt.h"
#include "security/security_error.h"

namespace qarn::networking {
namespace {

constexpr std::string_view kServedLeadIn = "QARN1";
// The lead-in and the envelope's initial value.
constexpr int64_t kServedOverhead = 21;

memstream StreamOver(std::span<const uint8_t> bytes) {
  return memstream(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

void CheckStorageTypes(const std::string& sourceType, std::span<const uint8_t> sourceKey,
                       const std::string& destinationType, std::span<const uint8_t> key) {
  // The source is checked first, so its error is the one reported when both types are wrong. A
  // source key is required only for "QARN1".
  if (sourceType == "QARN1") {
    if (sourceKey.empty())
      throw std::invalid_argument("No Key Given For decoding.");
  } else if (sourceType != "NONE") {
    throw std::invalid_argument("Unknown EType on source" + sourceType);
  }
  const bool known =
      (destinationType == "QARN1" && !key.empty()) || destinationType == "QARN0" || destinationType == "NONE";
  if (!known)
    throw std::invalid_argument("Unknown Destination EType.");
}

std::vector<uint8_t> RecodeServedFile(std::span<const uint8_t> served, const std::string& sourceType,
                                      std::span<const uint8_t> sourceKey, const std::string& destinationType,
                                      std::span<const uint8_t> key, std::span<const uint8_t> initialValue) {
  CheckStorageTypes(sourceType, sourceKey, destinationType, key);

  std::vector<uint8_t> content;
  if (sourceType == "QARN1") {
    // Signed, so a body shorter than its header is refused by the security library
    // instead of wrapping round.
    const int64_t length = static_cast<int64_t>(served.size()) - kServedOverhead;
    // A length of 0 or more means at least 21 bytes are present, so the comparison cannot read
    // past the end. A shorter body skips this test and goes on with its negative length.
    if (length >= 0 && !std::equal(kServedLeadIn.begin(), kServedLeadIn.end(), served.begin()))
      throw qarn_sec::SecurityError("The served file does not begin with its storage type.");
    // The minimum keeps the offset inside the body: 3 bytes give an empty envelope and the length
    // -18. A body of 100 bytes gives an envelope of 95, which is 16 bytes of initial value and 79
    // of content.
    const std::span<const uint8_t> envelope = served.subspan(std::min(served.size(), kServedLeadIn.size()));
    memstream in = StreamOver(envelope);
    content = qarn_sec::generic_decrypt(in, length, sourceKey);
  } else {
    content.assign(served.begin(), served.end());
  }

  // The plain content is already the stored form, so the key and initial value are ignored.
  if (destinationType == "NONE")
    return content;
  memstream in = StreamOver(content);
  const auto length = static_cast<int64_t>(content.size());
  if (destinationType == "QARN1")
    return qarn_sec::generic_encrypt(in, length, key, initialValue);
  // Only "QARN0" gets here, since CheckStorageTypes has refused the other texts.
  return qarn_sec::generic_noinitval_encrypt(in, length, key, initialValue);
}

std::vector<uint8_t> MakeServedFile(std::span<const uint8_t> content, const std::string& servedType,
                                    std::span<const uint8_t> key) {
  if (servedType == "NONE")
    return {content.begin(), content.end()};
  if (servedType != "QARN1")
    throw std::invalid_argument("Unknown EType on source" + servedType);
  memstream in = StreamOver(content);
  // Drawn anew for each call, so the same content and key give different served bytes each time.
  const std::vector<uint8_t> initialValue = qarn_sec::GenerateRandomVector(16);
  std::vector<uint8_t> served(kServedLeadIn.begin(), kServedLeadIn.end());
  const std::vector<uint8_t> envelope =
      qarn_sec::generic_encrypt(in, static_cast<int64_t>(content.size()), key, initialValue);
  // The lead-in stays outside the envelope and unencrypted, where RecodeServedFile compares it
  // before deciphering. Content of 79 bytes becomes 5 + 16 + 79 = 100.
  served.insert(served.end(), envelope.begin(), envelope.end());
  return served;
}

}  // namespace qarn::networking
