// What AMT asks of this boot. Its drivers may start after ours, so the search for them is repeated until it succeeds.
#pragma once

#include "dxe/include/amt.h"

namespace vey {

// Finding the ASF record may switch Secure Boot and reset the system.
void AmtRefreshState();

// These do not refresh. Without AMT they give null and false.
const AsfBootOptions* CachedAsfBootOptions();
bool QueryAmtState(AmtStateProtocol::Query AmtStateProtocol::* query);
inline bool IsStorageRedirectionActive() { return QueryAmtState(&AmtStateProtocol::StorageRedirection); }
inline bool IsPromptInhibitedRaw() { return QueryAmtState(&AmtStateProtocol::InhibitPrompt); }
bool IsSolEnabledRaw();

// Straight from the ASF driver; null when it has none.
const AsfBootOptions* FetchAsfBootOptions();

}  // namespace vey
