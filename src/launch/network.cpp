// Network play for Launch: a host's or a guest's session as the game's
// answer stream, over the machine's transport or the program's own (ENet, or
// a room at a relay).
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host/exit_codes.h"
#include "launch/launch_internal.h"
#include "net/guest_session.h"
#include "net/host_session.h"
#include "net/transport.h"

namespace launch {

namespace {

// Opens a host session, announces it, and waits for options.guests guests while calling
// whileWaiting. It then makes the session the machine's answer stream and returns -1, or returns
// an exit code.
int Host(host::Host& machine, const LaunchOptions& given, const LaunchHooks& hooks,
         const std::shared_ptr<replay::FileSink>& record) {
    LaunchOptions options = given;
    // Unlike Join, RelayUrl gets no environment value and no default relay here.
    options.relay = RelayUrl(given, nullptr, "");
    net::HostOptions hostOptions;
    hostOptions.port = options.port;
    hostOptions.bindAddress = hooks.hostAddress;
    hostOptions.stepByStep = hooks.stepByStep;
    hostOptions.recordFile = record;
    if (options.guestSlotsGiven) hostOptions.guestSlots = options.guestSlots;
    if (hooks.guestTimeoutMs > 0) hostOptions.guestTimeoutMs = static_cast<uint32_t>(hooks.guestTimeoutMs);
    std::string error;
    // This is static because machine.stream keeps a raw pointer to it after this returns.
    static std::unique_ptr<net::HostSession> session;
    if (hooks.hostTransport) {
        std::unique_ptr<net::HostTransport> transport = hooks.hostTransport(options, error);
        if (transport) session = std::make_unique<net::HostSession>(hostOptions, std::move(transport));
    } else {
        session = OwnHostSession(options, hostOptions, error);
    }
    if (!session) return UsageError(hooks, error);
    if (!session->Open(error)) {
        Report(hooks, error);
        return host::kExitUsage;
    }
    if (hooks.say) hooks.say(options.relay.empty() ? "hosting on " + session->Where() : "hosting, " + session->Where());
    if (hooks.hosting) hooks.hosting(*session);
    // The invite code goes out before WaitForGuests, so a guest can type it while the host waits.
    if (!options.relay.empty() && hooks.invite) hooks.invite(session->Invite(), options.relay);
    session->WaitForGuests(options.guests, hooks.whileWaiting);
    machine.stream = session.get();
    return -1;
}

int CannotJoin(const LaunchHooks& hooks, const std::string& why) {
    if (hooks.cannotJoin) return hooks.cannotJoin(why);
    Report(hooks, why);
    return host::kExitUsage;
}

int Join(host::Host& machine, const LaunchOptions& given, const LaunchHooks& hooks,
         const std::shared_ptr<replay::FileSink>& record) {
    LaunchOptions options = given;
    // Unlike Host, the environment and the machine's default relay are also offered to RelayUrl.
    options.relay = RelayUrl(given, std::getenv("GORVANTA_RELAY"), hooks.defaultRelay);
    // An invite code is only used through a relay, so a code with no relay URL ends here as a
    // usage error.
    if (!options.code.empty() && options.relay.empty())
        return UsageError(hooks, "joining by invite code " + options.code +
                                     " needs the relay's URL: --relay URL, or GORVANTA_RELAY=URL");
    static net::GuestOptions guestOptions;
    std::string error;
    guestOptions.slots = options.slots;
    guestOptions.recordFile = record;
    if (hooks.hostTimeoutMs > 0) guestOptions.hostTimeoutMs = static_cast<uint32_t>(hooks.hostTimeoutMs);
    // OwnGuestTransport takes guestOptions by reference, so it may change them before Connect
    // reads them.
    std::unique_ptr<net::GuestTransport> transport =
        hooks.guestTransport ? hooks.guestTransport(options, error) : OwnGuestTransport(options, guestOptions, error);
    if (!transport) return UsageError(hooks, error);
    // This is static for the same reason as the host's session: machine.stream points at it for
    // the whole game.
    static net::GuestSession guest;
    guest.whileWaiting = hooks.whileWaiting;
    if (hooks.joining) hooks.joining(guest);
    if (hooks.say) hooks.say("joining " + options.join);
    // A failed connection goes through CannotJoin, so the machine's cannotJoin hook picks the exit
    // code.
    if (!guest.Connect(std::move(transport), guestOptions, error))
        return CannotJoin(hooks, "cannot join " + options.join + ": " + error);
    if (hooks.joined) hooks.joined(guest);
    if (hooks.say)
        hooks.say("guest of " + guest.HostName() +
                  (guest.SlotMask() ? ", slots " + net::SlotList(guest.SlotMask()) : std::string(", watching")));
    replay::Header header;
    // The guest waits here for the host's header. Its heapSize must reach the machine before
    // Launch resets the game.
    if (!guest.WaitForHeader(header, error))
        return CannotJoin(hooks, "the game at " + guest.HostName() + " ended: " + error);
    machine.heapSize = header.heapSize;
    machine.stream = &guest;
    return -1;
}

}  // namespace

// Any kind other than Host is treated as a join.
int StartNetworkPlay(host::Host& machine, const LaunchOptions& options, const LaunchHooks& hooks,
                     const std::shared_ptr<replay::FileSink>& record) {
    if (options.kind == LaunchOptions::Kind::Host) return Host(machine, options, hooks, record);
    return Join(machine, options, hooks, record);
}

}  // namespace launch
