#include "shell/win32/network_watch.h"

#include <utility>

#include "shell/win32/loop.h"

namespace selvaro::shell::win32 {
namespace {

// Connected to a network, yet without traffic the system can see, is not yet
// a connection a load could use.
bool loads_can_go_through(NLM_CONNECTIVITY connectivity) {
    constexpr int Usable = NLM_CONNECTIVITY_IPV4_SUBNET | NLM_CONNECTIVITY_IPV4_LOCALNETWORK |
                           NLM_CONNECTIVITY_IPV4_INTERNET | NLM_CONNECTIVITY_IPV6_SUBNET |
                           NLM_CONNECTIVITY_IPV6_LOCALNETWORK | NLM_CONNECTIVITY_IPV6_INTERNET;
    return (static_cast<int>(connectivity) & Usable) != 0;
}

class ConnectivitySink final : public ComObject<INetworkListManagerEvents> {
public:
    explicit ConnectivitySink(std::function<void()> on_network_back) : on_network_back_(std::move(on_network_back)) {}

    HRESULT STDMETHODCALLTYPE ConnectivityChanged(NLM_CONNECTIVITY connectivity) override {
        if (loads_can_go_through(connectivity) && on_network_back_) run_guarded(on_network_back_);
        return S_OK;
    }

private:
    std::function<void()> on_network_back_;
};

}  // namespace

ComPtr<INetworkListManagerEvents> make_connectivity_sink(std::function<void()> on_network_back) {
    return ComPtr<INetworkListManagerEvents>::adopt(new ConnectivitySink(std::move(on_network_back)));
}

Result<std::unique_ptr<NetworkWatch>> NetworkWatch::start(std::function<void()> on_network_back) {
    ComPtr<INetworkListManager> manager;
    if (FAILED(CoCreateInstance(__uuidof(NetworkListManager), nullptr, CLSCTX_ALL,
                                interface_id<INetworkListManager>(), manager.put_void())))
        return fail("the system has no network list");
    const auto points = manager.query<IConnectionPointContainer>();
    ComPtr<IConnectionPoint> changes;
    if (!points || FAILED(points->FindConnectionPoint(interface_id<INetworkListManagerEvents>(), changes.put())))
        return fail("the system's network list tells no changes");
    DWORD cookie = 0;
    if (FAILED(changes->Advise(make_connectivity_sink(std::move(on_network_back)).get(), &cookie)))
        return fail("the system's network list refused to tell its changes");
    return std::unique_ptr<NetworkWatch>(new NetworkWatch(std::move(manager), std::move(changes), cookie));
}

NetworkWatch::NetworkWatch(ComPtr<INetworkListManager> manager, ComPtr<IConnectionPoint> changes, DWORD cookie)
    : manager_(std::move(manager)), changes_(std::move(changes)), cookie_(cookie) {}

NetworkWatch::~NetworkWatch() { changes_->Unadvise(cookie_); }

}  // namespace selvaro::shell::win32
