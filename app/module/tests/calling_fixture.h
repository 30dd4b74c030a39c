#pragma once
// The program on either edition, signed in as alice with bob online, both gateways of the service
// enabled and the phone's radio up: for tests that place calls of every kind and end them.
#include <string>
#include <vector>

#include "app/common_storage.h"
#include "app/device_utils.h"
#include "app/module/call_view.h"
#include "app/module/module_services.h"
#include "app/module/tests/editions.h"
#include "app/module/tests/signed_in_fixture.h"
#include "app/module/tests/status_strip.h"
#include "foundation/registry.h"
#include "platform/device/phone.h"
#include "testing/service/features.h"
#include "ui/resource_manager.h"
#include "ui/status_icons.h"

namespace program_test {

class CallingTest : public SignedInTest, public ::testing::WithParamInterface<Edition> {
protected:
    // Alice signs in with Bob online, both gateways enabled and the phone's radio up.
    void Start(engine_test::PeerProcess& bob) {
        wnd::ScreenOptions screen;
        screen.width = GetParam().width;
        screen.height = GetParam().height;
        ModuleOptions options;
        options.pocketPC = GetParam().pocketPC;
        SignInWithBob(bob, std::move(options), screen);
        for (uint8_t gateway : {uint8_t(2), uint8_t(7)}) {
            service.GetFeatures().SendServiceStatus("alice", gateway, true, gateway == 2 ? "Out" : "SIP");
            ASSERT_TRUE(PumpUntil([&] { return GatewayOn(gateway); }, "gateway enabled"));
        }
        ASSERT_TRUE(PumpUntil([] { return IsCellularAvailable(); }, "the phone's radio"));
    }
    bool GatewayOn(int serviceKind) {
        CCommonStorage* storage = Module().Storage();
        CScopedLock lock(storage->serviceLock);
        const ServiceRecord* record = storage->FindService(serviceKind);
        return record && record->enabled;
    }
    std::vector<std::string> Dials() { return service.GetFeatures().Dials("alice"); }
    // The call just placed ends, by the user or by the far end, and its screen goes. The phone's call
    // is hung up at the modem. A call of the service is current once its dial has left, which the
    // service may see first; the far end may end it before the user does. Its end is shown until
    // its timer, which passes at once.
    void EndTheCall() {
        if (IGSMManager* phone = Module().Services()->Cellular(); phone && phone->IsCallActive()) {
            ASSERT_TRUE(plat::device::ModemHangUp());
            ASSERT_TRUE(PumpUntil([&] { return !Module().IsAnyCallActive(); }, "the phone's call over"));
            return;
        }
        IMessagingEngine* engine = Module().Engine();
        CCallProgresView* view = Module().CallView();
        const auto endShown = [&] {
            return wnd::TimerDueMs(view->Handle(), CCallProgresView::kEndedTimer) != UINT64_MAX;
        };
        ASSERT_TRUE(PumpUntil([&] { return engine->HasActiveCall() || endShown(); }, "the call current"));
        if (engine->HasActiveCall()) (void)Module().HangUpActiveCall();
        ASSERT_TRUE(CallEndedPasses());
        ASSERT_TRUE(PumpUntil([&] { return !Module().IsAnyCallActive() && !Showing(view); }, "the call over"));
    }
    // The status row outlines the service's cell, on screen too.
    bool Marked(ui::CStatusIcons* icons, int serviceKind) {
        const int cell = Module().Skin()->FindServiceInStrip(serviceKind);
        return icons && icons->online && icons->serviceStrip.markedCell == cell && OutlinedServiceCell(*icons) == cell;
    }
    WString PhoneDialled() { return GetRegistryString(plat::device::kPhoneStateKey, u"Caller Number"); }
};

}  // namespace program_test
