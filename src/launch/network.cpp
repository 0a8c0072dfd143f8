// Network play for Launch: a host's or a guest's session as the game's
// answer stream.
#include <cstdio>
#include <memory>

#include "launch/launch_internal.h"
#include "host/exit_codes.h"
#include "net/enet_util.h"
#include "net/guest_session.h"
#include "net/host_session.h"

namespace launch {

namespace {

int Host(host::Host& machine, const LaunchOptions& options, const LaunchHooks& hooks,
         const std::shared_ptr<replay::FileSink>& record) {
    net::HostOptions hostOptions;
    hostOptions.port = options.port;
    hostOptions.bindAddress = hooks.hostAddress;
    hostOptions.stepByStep = hooks.stepByStep;
    hostOptions.recordFile = record;
    if (options.guestSlotsGiven) hostOptions.guestSlots = options.guestSlots;
    if (hooks.guestTimeoutMs > 0) hostOptions.guestTimeoutMs = static_cast<uint32_t>(hooks.guestTimeoutMs);
    static std::unique_ptr<net::HostSession> session;
    session = std::make_unique<net::HostSession>(hostOptions);
    std::string error;
    if (!session->Open(error)) {
        Report(hooks, error);
        return host::kExitUsage;
    }
    const std::string where = hooks.hostAddress.empty() ? "port " + std::to_string(session->Port())
                                                        : hooks.hostAddress + ":" + std::to_string(session->Port());
    if (hooks.say) hooks.say("hosting on " + where);
    if (hooks.hosting) hooks.hosting(*session);
    session->WaitForGuests(options.guests, hooks.whileWaiting);
    machine.stream = session.get();
    return -1;
}

int CannotJoin(const LaunchHooks& hooks, const std::string& why) {
    if (hooks.cannotJoin) return hooks.cannotJoin(why);
    Report(hooks, why);
    return host::kExitUsage;
}

int Join(host::Host& machine, const LaunchOptions& options, const LaunchHooks& hooks,
         const std::shared_ptr<replay::FileSink>& record) {
    static net::GuestOptions guestOptions;
    std::string error;
    if (!net::SplitAddress(options.join, guestOptions.address, guestOptions.port, error))
        return UsageError(hooks, error);
    guestOptions.slots = options.slots;
    guestOptions.recordFile = record;
    if (hooks.hostTimeoutMs > 0) guestOptions.hostTimeoutMs = static_cast<uint32_t>(hooks.hostTimeoutMs);
    static net::GuestSession guest;
    guest.whileWaiting = hooks.whileWaiting;
    if (hooks.joining) hooks.joining(guest);
    if (hooks.say) hooks.say("joining " + options.join);
    if (!guest.Connect(guestOptions, error)) return CannotJoin(hooks, "cannot join " + options.join + ": " + error);
    if (hooks.joined) hooks.joined(guest);
    if (hooks.say)
        hooks.say("guest of " + guest.HostName() +
                  (guest.SlotMask() ? ", slots " + net::SlotList(guest.SlotMask()) : std::string(", watching")));
    replay::Header header;
    if (!guest.WaitForHeader(header, error))
        return CannotJoin(hooks, "the game at " + guest.HostName() + " ended: " + error);
    machine.heapSize = header.heapSize;
    machine.stream = &guest;
    return -1;
}

}  // namespace

int StartNetworkPlay(host::Host& machine, const LaunchOptions& options, const LaunchHooks& hooks,
                     const std::shared_ptr<replay::FileSink>& record) {
    if (options.kind == LaunchOptions::Kind::Host) return Host(machine, options, hooks, record);
    return Join(machine, options, hooks, record);
}

}  // namespace launch
