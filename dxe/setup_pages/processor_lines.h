// The processors and their caches on the System Information pages.
#pragma once

#include "dxe/setup_pages/system_information.h"

namespace vey {

class ProcessorLines {
 public:
  explicit ProcessorLines(const SetupStringWriterProtocol& writer) : writer_(writer) {}

  void AddProcessor(const SmbiosHeader& record);
  void AddCache(const SmbiosHeader& record);

  // Caches may come before or after their processor, so their lines wait for the end of the table.
  void Finish() const;

 private:
  // The first two records of one kind.
  struct RecordPair {
    bool Add(const SmbiosHeader& record);
    std::span<const SmbiosHeader* const> All() const { return {Records.data(), Count}; }

    std::array<const SmbiosHeader*, 2> Records{};
    usize Count = 0;
  };

  PoolString DescribeCaches(const SmbiosHeader& processor) const;

  const SetupStringWriterProtocol& writer_;
  RecordPair processors_, level1Data_, level1Other_, level2_, level3_;
};

}  // namespace vey
