#include "uefi/ifr.h"

namespace vey {
namespace {

std::optional<ByteView> FindFormSet(ByteView package) {
  ByteReader opcodes(package.subspan(sizeof(PackageHeader)));
  for (ByteView rest = opcodes.Rest(); const auto opcode = ifr::NextOpcode(opcodes); rest = opcodes.Rest()) {
    if (opcode->Code == ifr::Op::FormSet) return rest;
  }
  return std::nullopt;
}

}  // namespace

Result<PoolBytes> ExportFormSetIfr(HiiHandle list) {
  if (list == nullptr) return Failure(Status::InvalidParameter);
  const auto exported = ExportPackageList(list);
  RETURN_IF_ERROR(exported);

  ByteReader packages(*exported);
  if (!packages.Read<PackageListHeader>()) return Failure(Status::NotFound);
  while (const auto header = ReadAt<PackageHeader>(packages.Rest())) {
    const auto package = packages.Take(header->Length);
    if (!package || package->size() < sizeof(PackageHeader)) break;
    if (header->Type != std::to_underlying(PackageType::Forms)) continue;
    if (const auto formSet = FindFormSet(*package)) return PoolBytes::CopyOf(*formSet);
  }
  return Failure(Status::NotFound);
}

}  // namespace vey
