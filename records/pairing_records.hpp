#pragma once
// A device's self-description and the pairing body that carries it.

#include <cstdint>
#include <optional>
#include <string>

#include "records/enums.hpp"
#include "records/record_codec.hpp"

namespace qv {

// Body of info replies, hello requests and replies, and the `info` of a pairing.
struct RegisterDto {
  std::string alias;
  std::optional<std::string> deviceModel;
  std::optional<DeviceType> deviceType;  // receivers read a missing one as unknown
  std::string fingerprint;
  std::optional<std::int64_t> port;
  std::string version;  // receivers accept only versions beginning with "L"
};
QV_RECORD(RegisterDto, alias, deviceModel, deviceType, fingerprint, port, version)

struct PairDto {
  RegisterDto info;
  std::string pairId;  // request: issued to the host; reply: issued to the requester
};
QV_RECORD(PairDto, info, pairId)
QV_RECORD_SECRETS(PairDto, pairId)

}  // namespace qv
