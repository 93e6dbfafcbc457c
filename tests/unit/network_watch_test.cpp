// The Windows backend's watch on the system's network list: what a change of
// connectivity means for a window waiting to retry, the sink's reference
// counting, and the watch on the system's own list (Wine's under test).

#include "shell/win32/network_watch.h"

#include <gtest/gtest.h>

#include <memory>

namespace selvaro::shell::win32 {
namespace {

// Counts the network-back reports; the count's use also tells who still holds the callback.
struct Reports {
    std::shared_ptr<int> heard = std::make_shared<int>(0);

    std::function<void()> callback() const {
        return [heard = heard] { ++*heard; };
    }
};

struct ConnectivityCase {
    const char* name;
    int connectivity;
    int heard;
};

class ConnectivityChanges : public ::testing::TestWithParam<ConnectivityCase> {};

TEST_P(ConnectivityChanges, ReportTheNetworkBackOnlyWhenLoadsCanGoThrough) {
    Reports reports;
    const auto sink = make_connectivity_sink(reports.callback());
    EXPECT_EQ(sink->ConnectivityChanged(static_cast<NLM_CONNECTIVITY>(GetParam().connectivity)), S_OK);
    EXPECT_EQ(*reports.heard, GetParam().heard) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Connectivities, ConnectivityChanges,
    ::testing::Values(
        ConnectivityCase{"disconnected", NLM_CONNECTIVITY_DISCONNECTED, 0},
        ConnectivityCase{"connected without traffic",
                         NLM_CONNECTIVITY_IPV4_NOTRAFFIC | NLM_CONNECTIVITY_IPV6_NOTRAFFIC, 0},
        ConnectivityCase{"IPv4 subnet", NLM_CONNECTIVITY_IPV4_SUBNET | NLM_CONNECTIVITY_IPV6_NOTRAFFIC, 1},
        ConnectivityCase{"IPv4 routed network", NLM_CONNECTIVITY_IPV4_LOCALNETWORK, 1},
        ConnectivityCase{"IPv4 internet", NLM_CONNECTIVITY_IPV4_INTERNET | NLM_CONNECTIVITY_IPV6_NOTRAFFIC, 1},
        ConnectivityCase{"IPv6 subnet", NLM_CONNECTIVITY_IPV6_SUBNET, 1},
        ConnectivityCase{"IPv6 routed network", NLM_CONNECTIVITY_IPV6_LOCALNETWORK, 1},
        ConnectivityCase{"IPv6 internet only", NLM_CONNECTIVITY_IPV4_NOTRAFFIC | NLM_CONNECTIVITY_IPV6_INTERNET, 1}));

TEST(ConnectivitySink, AnswersForItsInterfaceAndGoesWithItsLastReference) {
    Reports reports;
    auto sink = make_connectivity_sink(reports.callback());

    ComPtr<IUnknown> as_unknown;
    ASSERT_EQ(sink->QueryInterface(__uuidof(IUnknown), as_unknown.put_void()), S_OK);
    EXPECT_EQ(as_unknown.get(), static_cast<IUnknown*>(sink.get()));
    auto as_events = as_unknown.query<INetworkListManagerEvents>();
    EXPECT_EQ(as_events.get(), sink.get());
    void* other = &reports;
    EXPECT_EQ(sink->QueryInterface(__uuidof(IConnectionPoint), &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);

    sink.reset();
    as_unknown.reset();
    ASSERT_EQ(reports.heard.use_count(), 2) << "the sink went before its last reference";
    as_events->ConnectivityChanged(NLM_CONNECTIVITY_IPV4_INTERNET);
    EXPECT_EQ(*reports.heard, 1);
    as_events.reset();
    EXPECT_EQ(reports.heard.use_count(), 1) << "the sink outlived its last reference";
}

TEST(SystemNetworkWatch, ListensUntilItEnds) {
    const ComApartment apartment;
    ASSERT_TRUE(apartment.initialised());
    Reports reports;
    auto watch = NetworkWatch::start(reports.callback());
    ASSERT_TRUE(watch) << watch.error().message;
    EXPECT_EQ(reports.heard.use_count(), 2) << "the system holds no sink";
    watch->reset();
    EXPECT_EQ(reports.heard.use_count(), 1) << "the system still holds the sink after the watch ended";
}

}  // namespace
}  // namespace selvaro::shell::win32
