// Keeps a salted hash of each password, in a variable that the operating system can neither read nor write.
#include "dxe/include/passwords.h"

#include "base/hardware.h"
#include "dxe/include/setup_variables.h"
#include "platform/dxe/setup_services/services.h"
#include "platform/dxe/setup_services/sha256.h"
#include "uefi/services.h"

namespace vey::platform {
namespace {

constexpr std::array<VariableId, 2> PasswordVariables = {
    {{AdminPasswordName, VeyVariableGuid}, {PowerOnPasswordName, VeyVariableGuid}}};
constexpr usize Admin = 0;
constexpr u32 Attributes = VariableAttribute::NonVolatile | VariableAttribute::BootService;

struct SaltedHash {
  Digest Salt, Hash;
};
using Password = std::optional<SaltedHash>;

// For each password, what the next commit makes of it.
using PendingChanges = std::array<std::optional<Password>, PasswordVariables.size()>;

// What a PasswordRecord holds. Any caller can write a record, so the proof of a verification is a value that only
// this service has seen: the record carries it, the service keeps it.
struct Ticket {
  u8 Index;
  Digest Proof;
};
static_assert(sizeof(Ticket) <= sizeof(PasswordRecord));

struct Verdicts {
  // For each password, the proof of the last verification that succeeded, good for one change.
  std::array<std::optional<Digest>, PasswordVariables.size()> Proofs;
  Digest Chain;  // what the proofs made so far in this boot leave behind
};

Ticket& TicketIn(PasswordRecord* record) { return *reinterpret_cast<Ticket*>(record); }

std::optional<usize> KnownIndex(const Ticket& ticket) {
  return ticket.Index < PasswordVariables.size() ? std::optional<usize>(ticket.Index) : std::nullopt;
}

// A caller can read the time and the time-stamp counter just after the check, and try each value near them; what it
// cannot make without the password is the stored hash, so the proof is drawn from that as well.
Digest NewProof(const SaltedHash& verified) {
  Time now{};
  Runtime().GetTime(&now, nullptr);
  Digest& chain = BootState<Verdicts>().Chain;
  return chain = Sha256({chain, verified.Hash, BytesOf(now), BytesOf(ReadTimeStampCounter())});
}

// The password that this service verified for the record, if it did; the verdict is spent.
std::optional<usize> SpendVerdict(const Ticket& ticket) {
  const auto index = KnownIndex(ticket);
  if (!index) return std::nullopt;
  std::optional<Digest>& verdict = BootState<Verdicts>().Proofs[*index];
  const bool verified = verdict && *verdict == ticket.Proof;
  if (verified) verdict.reset();
  return verified ? index : std::nullopt;
}

Digest HashOf(const Digest& salt, ByteView password) {
  constexpr int Rounds = 4096;  // to slow a search down
  Digest hash = salt;
  for (int round = 0; round < Rounds; ++round) hash = Sha256({hash, salt, password});
  return hash;
}

// A salt needs to be unique, not secret.
SaltedHash Protect(Text password) {
  Time now{};
  Runtime().GetTime(&now, nullptr);
  const Digest salt = Sha256({BytesOf(now), BytesOf(ReadTimeStampCounter())});
  return {salt, HashOf(salt, ElementBytes(password))};
}

Result<Password> Committed(usize index) {
  const auto variable = ReadVariable(PasswordVariables[index]);
  // With other attributes, the operating system has made it.
  if (variable ? variable->Attributes != Attributes : variable.error() == Status::NotFound) return Password{};
  RETURN_IF_ERROR(variable);
  const auto stored = ReadAt<SaltedHash>(variable->Data);
  if (!stored) return Failure(Status::VolumeCorrupted);
  return stored;
}

Result<Password> Current(usize index) {
  const auto& pending = BootState<PendingChanges>()[index];
  return pending ? *pending : Committed(index);
}

Status Store(usize index, const Password& password) {
  const VariableId& id = PasswordVariables[index];
  if (!password || !Committed(index).value_or(password)) {
    if (const Status status = DeleteVariable(id); status != Status::NotFound) RETURN_IF_ERROR(status);
  }
  return password ? WriteVariable(id, Attributes, BytesOf(*password)) : Status::Success;
}

Result<u8> IndexOf(Text name) {
  const auto* found = std::ranges::find(PasswordVariables, name, &VariableId::Name);
  if (found == PasswordVariables.end()) return Failure(Status::InvalidParameter);
  return found - PasswordVariables.begin();
}

bool MeetsPolicy(Text password, const SecurityOptions& policy) {
  bool number = false, upperCase = false, lowerCase = false, space = false, symbol = false;
  for (const char16_t c : password) {
    (c >= u'0' && c <= u'9'   ? number
     : c >= u'A' && c <= u'Z' ? upperCase
     : c >= u'a' && c <= u'z' ? lowerCase
     : c == u' '              ? space
                              : symbol) = true;
  }
  return password.size() >= policy.PasswordMinimumLength && (symbol || !policy.SymbolRequired) &&
         (number || !policy.NumberRequired) && (upperCase || !policy.UpperCaseRequired) &&
         (lowerCase || !policy.LowerCaseRequired) && (!space || policy.SpacesAllowed);
}

Status Propose(usize index, Text password) {
  const auto policy = ReadVariableAs<SecurityOptions>();
  RETURN_IF_ERROR(policy);
  if (!MeetsPolicy(password, *policy)) return Status::SecurityViolation;
  BootState<PendingChanges>()[index] = Protect(password);
  return Status::Success;
}

Status Set(const char16_t* name, const char16_t* password, usize*) {
  const auto index = IndexOf(name);
  RETURN_IF_ERROR(index);
  const auto current = Current(*index);
  RETURN_IF_ERROR(current);
  return current->has_value() ? Status::AccessDenied : Propose(*index, password);
}

Status Change(PasswordRecord* record, bool, const char16_t* password) {
  const auto index = SpendVerdict(TicketIn(record));
  return index ? Propose(*index, password) : Status::AccessDenied;
}

bool Clear(PasswordRecord* record) {
  const auto index = SpendVerdict(TicketIn(record));
  if (index) BootState<PendingChanges>()[*index].emplace();
  return index.has_value();
}

// A wrong password also withdraws an earlier verdict on the same one.
bool Verify(PasswordRecord* record, bool, usize, const char16_t* password, usize size) {
  Ticket& ticket = TicketIn(record);
  ticket.Proof = {};
  const auto index = KnownIndex(ticket);
  if (!index) return false;
  std::optional<Digest>& verdict = BootState<Verdicts>().Proofs[*index];
  verdict.reset();
  const Password stored = Current(*index).value_or(std::nullopt);
  if (!stored || HashOf(stored->Salt, {reinterpret_cast<const u8*>(password), size}) != stored->Hash) return false;
  ticket.Proof = *(verdict = NewProof(*stored));
  return true;
}

Status GetRecord(const char16_t* name, const char16_t*, usize* size, PasswordRecord* record, usize* isSet) {
  *isSet = 0;
  if (std::exchange(*size, sizeof(*record)) < sizeof(*record)) return Status::BufferTooSmall;
  const auto index = IndexOf(name);
  RETURN_IF_ERROR(index);
  const auto current = Current(*index);
  RETURN_IF_ERROR(current);
  *record = {};
  TicketIn(record).Index = *index;
  *isSet = current->has_value();
  return current->has_value() ? Status::Success : Status::NotFound;
}

// AlreadyStarted while a change waits for its commit.
Status State() {
  const bool waiting = std::ranges::any_of(BootState<PendingChanges>(), &PendingChanges::value_type::has_value);
  return waiting ? Status::AlreadyStarted : Status::Success;
}

// A verdict on a password that a commit may replace says nothing of the next one.
Status Commit(bool keep) {
  BootState<Verdicts>().Proofs = {};
  const PendingChanges changes = std::exchange(BootState<PendingChanges>(), {});
  for (usize index = 0; keep && index < changes.size(); ++index) {
    if (changes[index]) RETURN_IF_ERROR(Store(index, *changes[index]));
  }
  return Status::Success;
}

constexpr BiosPasswordProtocol Passwords = {
    .Set = Set,
    .Change = Change,
    .Clear = Clear,
    .Verify = Verify,
    .GetCredentials = [](void**, usize*) { return Status::NotFound; },  // a hash is no credential
    .GetRecord = GetRecord,
    .State = State,
    .Commit = Commit,
};

// The machine counts as fresh from the factory while it has no administrator.
constexpr SecurityStateProtocol FactoryState = {[] {
  const auto administrator = Committed(Admin);
  return administrator && !administrator->has_value();
}};

}  // namespace

Status RemovePasswords() {
  for (auto& change : BootState<PendingChanges>()) change.emplace();
  return Commit(/*keep=*/true);
}

Status InstallPasswordService() {
  RETURN_IF_ERROR(InstallProtocol(Passwords));
  return StatusOf(InstallProtocol(FactoryState));
}

}  // namespace vey::platform
