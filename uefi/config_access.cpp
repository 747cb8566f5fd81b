#include "uefi/config_access.h"

#include "uefi/services.h"

namespace vey {
namespace {

// It has an empty path: nothing here routes by path.
PoolString ConfigHeader(const VariableId& store) {
  PoolString header = PoolString::CopyOf(u"GUID=");
  const auto append = [&header](Text format, auto... value) {
    if (header) header = Format(format, header, value...);
  };
  for (const u8 byte : BytesOf(store.Vendor)) append(u"%s%02x", byte);
  append(u"%s&NAME=");
  for (const char16_t character : Text(store.Name)) append(u"%s%04x", character);
  append(u"%s&PATH=00&");
  return header;
}

}  // namespace

Result<PoolString> GetBrowserConfiguration(const VariableId& store) {
  const auto browser = LocateProtocol<FormBrowserProtocol>();
  RETURN_IF_ERROR(browser);
  usize size = 0;
  const auto retrieve = [&](char16_t* settings) {
    return (*browser)->BrowserCallback(*browser, &size, settings, /*retrieve=*/true, &store.Vendor, store.Name);
  };
  char16_t none = 0;
  if (retrieve(&none) != Status::BufferTooSmall) return Failure(Status::NotFound);

  const PoolString settings = PoolString::Allocate(size / sizeof(char16_t));
  const PoolString header = ConfigHeader(store);
  if (!settings || !header) return Failure(Status::OutOfResources);
  RETURN_IF_ERROR(retrieve(settings.Get()));
  if (!settings.View().starts_with(u"OFFSET=")) return Failure(Status::NotFound);

  PoolString configuration = Format(u"%s%s", header, settings);
  if (!configuration) return Failure(Status::OutOfResources);
  return configuration;
}

Status GetBrowserData(const VariableId& store, MutableBytes data) {
  const auto routing = LocateProtocol<ConfigRoutingProtocol>();
  RETURN_IF_ERROR(routing);
  const auto configuration = GetBrowserConfiguration(store);
  RETURN_IF_ERROR(configuration);
  usize size = data.size();
  const char16_t* progress = nullptr;
  return (*routing)->ConfigToBlock(*routing, configuration->Get(), data.data(), &size, &progress);
}

Status SetBrowserData(const VariableId& store, ByteView data) {
  const auto* routing = FindProtocol<ConfigRoutingProtocol>();
  const auto* browser = FindProtocol<FormBrowserProtocol>();
  if (routing == nullptr || browser == nullptr) return Status::NotFound;
  const PoolString header = ConfigHeader(store);
  const PoolString request = Format(u"%sOFFSET=0&WIDTH=%x", header, data.size());
  if (!header || !request) return Status::OutOfResources;

  char16_t* answer = nullptr;
  const char16_t* progress = nullptr;
  RETURN_IF_ERROR(routing->BlockToConfig(routing, request.Get(), data.data(), data.size(), &answer, &progress));
  const PoolString configuration = PoolString::Adopt(answer);
  const usize headerLength = header.View().size();
  usize size = (configuration.View().size() - headerLength + 1) * sizeof(char16_t);
  return browser->BrowserCallback(browser, &size, answer + headerLength, /*retrieve=*/false, &store.Vendor, store.Name);
}

}  // namespace vey
