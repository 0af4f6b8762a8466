#pragma once
// A drive view on its own, without the main frame: a fake host with unit texts, one drive object
// of the second generation over a recording bus, a scripted prompter and hand-driven timers.
#include "app/frame/scope_link.h"
#include "app/session/drive_session.h"
#include "app/frame/view_host.h"
#include "drivemodel/device_manager.h"
#include "drivemodel/firmware_version.h"
#include "drivemodel/servo_drive_v2.h"
#include "drivemodel/testing/recording_drive_bus.h"
#include "framework/messages.h"
#include "framework/prompter.h"
#include "framework/timer_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace pagetest {

using drivemodel::testing::AccessKind;
using drivemodel::testing::BusAccess;

// Stands in for the main frame as the receiver of the scope messages.
class FrameReceiver : public fw::MessageReceiver {
public:
    FrameReceiver() : fw::MessageReceiver("CMainFrame") {}
    fw::LRESULT OnMessage(unsigned msg, fw::WPARAM, fw::LPARAM) override
    {
        messages.push_back(msg);
        return 0;
    }
    std::vector<unsigned> messages;
};

class FakeHost : public app::frame::ViewHost {
public:
    app::session::DriveSession& session() override { return ownSession; }
    const app::frame::UnitTexts& unitTexts() const override { return units; }
    void UpdateUnitStrings() override { ++unitUpdates; }
    fw::MessageReceiver* frameWindow() override { return &frame; }
    app::frame::ScopeCaptureSettings* frameCapture() override { return &capture; }
    void SelectTriggerItem(int n) override { triggerItems.push_back(n); }
    app::frame::ScopeLink* scopeLink() const override
    {
        if (!scope)
            scope = std::make_unique<app::frame::ScopeStandIn>();
        return scope.get();
    }
    app::frame::UnitTexts units{"pos-u", "vel-u", "acc-u", "jerk-u"};
    int unitUpdates = 0;
    FrameReceiver frame;
    app::frame::ScopeCaptureSettings capture;
    std::vector<int> triggerItems;
    mutable std::unique_ptr<app::frame::ScopeStandIn> scope;
    app::session::DriveSession ownSession;
};

// One write as the bus saw it.
struct Write {
    Uint16 index;
    Uint8 sub;
    Uint32 value;
    bool operator==(const Write&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Write& w)
{
    return os << std::hex << "0x" << w.index << ":" << int(w.sub) << "=0x" << w.value;
}

class PagesTest : public ::testing::Test {
public:
    // The session the pages under test work on: the fake host's, unless a test has a frame.
    virtual app::session::DriveSession& session() { return host.session(); }
    void SetUp() override
    {
        fw::TimerHost::SetManualTimers(true);
        fw::setPrompter(&prompter);
        app::session::setServoSleep([this](int ms) { sleeps.push_back(ms); });
    }
    void TearDown() override
    {
        app::session::setServoSleep(nullptr);
        fw::setPrompter(nullptr);
        fw::TimerHost::SetManualTimers(false);
        EXPECT_TRUE(prompter.allAnswered());
    }

    // Connects one axis of a second-generation drive with this firmware version text, and after
    // it the drive objects given (further axes of the list).
    CDeviceManager& connect(const std::string& version = "0.2071",
                            std::vector<std::unique_ptr<CDeviceManager>> more = {})
    {
        const float v = drivemodel::parseFirmwareVersion(version);
        std::vector<std::unique_ptr<CDeviceManager>> drives;
        drives.push_back(
            CServoDriveV2::create(0, 0, 0x00020001u, v, 1u, 0u, drivemodel::testing::recordError));
        for (auto& d : more)
            drives.push_back(std::move(d));
        return connectDrives(std::move(drives));
    }
    // Connects the given drive objects, the first selected.
    CDeviceManager& connectDrives(std::vector<std::unique_ptr<CDeviceManager>> drives)
    {
        session().AttachDrives(0, drivemodel::kLinkKvaserCan, std::move(drives));
        return *session().drives()[0];
    }

    std::vector<Write> writes() const
    {
        std::vector<Write> out;
        for (const BusAccess& a : rec.bus.accesses()) {
            if (a.kind == AccessKind::Write)
                out.push_back({a.index, a.subIndex, a.value});
        }
        return out;
    }
    // The writes of one object.
    std::vector<Uint32> writesOf(Uint16 index, Uint8 sub = 0) const
    {
        std::vector<Uint32> out;
        for (const Write& w : writes()) {
            if (w.index == index && w.sub == sub)
                out.push_back(w.value);
        }
        return out;
    }
    void clear() { rec.bus.clearAccesses(); }

    drivemodel::testing::ScopedRecordingBus rec{0};
    fw::ScriptedPrompter prompter{[](const QString& what) { ADD_FAILURE() << what.toStdString(); }};
    FakeHost host;
    std::vector<int> sleeps;
};

} // namespace pagetest
