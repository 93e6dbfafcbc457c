#pragma once

// The system's network-list notifications, for a window whose page failed to
// load: it hears when the system has a network again, and retries at once
// instead of at the end of its pause.

#include <windows.h>
#include <netlistmgr.h>
#include <ocidl.h>

#include <functional>
#include <memory>

#include "selvaro/result.h"
#include "shell/win32/com.h"

namespace selvaro::shell::win32 {

// The object the system tells of every change of connectivity. It calls
// on_network_back for each change to a connectivity a load can go through: to
// a subnet, a routed network or the internet, over either protocol. A network
// without traffic, or none, calls nothing.
ComPtr<INetworkListManagerEvents> make_connectivity_sink(std::function<void()> on_network_back);

class NetworkWatch {
public:
    // Listens to the system's network list; fails when the system has none or
    // it sends no changes. On the event-loop thread, whose single-threaded
    // apartment the notifications then arrive in.
    static Result<std::unique_ptr<NetworkWatch>> start(std::function<void()> on_network_back);
    // No notification arrives after this.
    ~NetworkWatch();
    NetworkWatch(const NetworkWatch&) = delete;
    NetworkWatch& operator=(const NetworkWatch&) = delete;

private:
    NetworkWatch(ComPtr<INetworkListManager> manager, ComPtr<IConnectionPoint> changes, DWORD cookie);

    ComPtr<INetworkListManager> manager_;  // kept for as long as it notifies
    ComPtr<IConnectionPoint> changes_;
    DWORD cookie_;
};

}  // namespace selvaro::shell::win32
