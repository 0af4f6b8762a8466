// The read-failure sweep's machinery: one run of the program against a simulated drive with two
// axes (a two-axis second-generation drive, or two first-generation drives of one axis each),
// where a page is shown on the first axis, one read of the second axis is refused once, the
// second axis is clicked in the device tree and the page's user actions follow. A run keeps the
// SDO accesses the drive served from the click on and what the page showed after it.
#pragma once

#include "app/frame/tool_pane.h"
#include "app/session/drive_session.h"
#include "pages/setup_dlg.h"
#include "tests/framework/slider_press.h"
#include "tests/gui_e2e/drive_view_fixture.h"

#include <QSlider>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace e2e::sweep {

constexpr uint32_t kRefused = 0x06010000;

enum class Generation { First, Second };

// Where the two axes of a run live.
struct DriveKind {
    const char* name;
    Generation generation;
    uint32_t productCode;
    const char* version;
    // First generation: drives of one axis each on the link (the second is the one refused).
    uint8_t nodes = 2;
};

// An object of the first axis (axis-1 numbering).
struct Object {
    uint16_t index;
    uint8_t sub;
    bool operator<(const Object& o) const
    {
        return index != o.index ? index < o.index : sub < o.sub;
    }
    bool operator==(const Object& o) const { return index == o.index && sub == o.sub; }
};

inline std::string Hex(Object o)
{
    std::ostringstream s;
    s << "0x" << std::hex << std::uppercase << o.index << ":" << std::dec << int(o.sub);
    return s.str();
}

// A write the drive took: node, object as addressed and value.
struct Write {
    uint8_t node;
    uint16_t index;
    uint8_t sub;
    uint32_t value;
    // The run read this value from this object before: the write gives the drive back a value
    // it gave (a roll-back), whatever the run without the refusal did.
    bool writesBack = false;
    bool operator==(const Write& o) const
    {
        return node == o.node && index == o.index && sub == o.sub && value == o.value;
    }
};

inline std::string Describe(const Write& w)
{
    std::ostringstream s;
    s << "node " << int(w.node) << " 0x" << std::hex << std::uppercase << w.index << ":" << std::dec
      << int(w.sub) << " = " << w.value << " (0x" << std::hex << w.value << ")";
    return s.str();
}

// Whether `part` is `whole` with some writes left out, the rest in the same order; otherwise
// the first write of `part` that does not fit. `fits` says whether a write of `part` stands for
// one of `whole` (equal when not given).
inline std::optional<Write>
NotASubsequence(const std::vector<Write>& part, const std::vector<Write>& whole,
                const std::function<bool(const Write&, const Write&)>& fits = {})
{
    std::size_t at = 0;
    for (const Write& w : part) {
        std::size_t next = at;
        while (next < whole.size() && !(fits ? fits(w, whole[next]) : whole[next] == w))
            ++next;
        if (next < whole.size())
            at = next + 1;
        else if (!w.writesBack)
            return w;
    }
    return std::nullopt;
}

// Answers every prompt of a run: the questions a page lists with their answers, a save or open
// dialog with the path the page gives; anything else is declined (No, Cancel) or acknowledged
// (OK), so a refusal's message ends its action. Every prompt is kept in order.
class SweepPrompter : public fw::Prompter {
public:
    std::vector<std::pair<QString, int>> answers; // text part -> answer
    QString savePath;
    QString openPath;
    std::function<int(QDialog&)> dialog;
    std::vector<QString> seen;

    int MessageBox(QWidget*, const QString& text, const QString&, unsigned flags) override
    {
        seen.push_back(text);
        for (const auto& [part, answer] : answers)
            if (text.contains(part))
                return answer;
        const unsigned buttons = flags & 0x0F;
        if (buttons == fw::MB_YESNO || buttons == fw::MB_YESNOCANCEL)
            return fw::IDNO;
        return buttons == fw::MB_OKCANCEL ? fw::IDCANCEL : fw::IDOK;
    }
    QString GetOpenFileName(QWidget*, const QString& title, const QString&, const QString&) override
    {
        seen.push_back("open: " + title);
        return openPath;
    }
    QString GetSaveFileName(QWidget*, const QString& title, const QString&, const QString&,
                            unsigned) override
    {
        seen.push_back("save: " + title);
        return savePath;
    }
    int ExecDialog(QDialog& d) override
    {
        seen.push_back("dialog: " + d.objectName());
        return dialog ? dialog(d) : 0;
    }
};

// One program and simulator for one run of a page.
class SweepRun : public DriveViewSim {
public:
    SweepRun(Transport link, const DriveKind& drive) : link(link), drive(drive) {}
    ~SweepRun() { closeDrive(); }

    bool firstGeneration() const { return drive.generation == Generation::First; }
    uint8_t lastNode() const { return firstGeneration() ? drive.nodes : 1; }
    // The node and object address of an object of the second axis.
    uint8_t secondNode() const { return firstGeneration() ? 2 : 1; }
    static bool perAxis(uint16_t index)
    {
        return (index >= 0x2000 && index < 0x4000) || (index >= 0x6000 && index < 0x8000);
    }
    uint16_t onSecond(uint16_t index) const
    {
        return !firstGeneration() && perAxis(index) ? static_cast<uint16_t>(index + 0x800) : index;
    }
    // The object of the refused axis (the second unless `onFirst`) an access addresses, in
    // axis-1 numbering; empty for an access to the other axis.
    std::optional<Object> secondObject(uint8_t node, uint16_t index, uint8_t sub) const
    {
        if (firstGeneration())
            return node == refusedNode() ? std::optional<Object>(Object{index, sub}) : std::nullopt;
        if (!perAxis(index))
            return Object{index, sub};
        if (((index >> 11) & 3u) != (onFirst ? 0u : 1u))
            return std::nullopt;
        return Object{static_cast<uint16_t>(index & ~0x1800u), sub};
    }
    uint8_t refusedNode() const { return onFirst ? 1 : secondNode(); }
    uint16_t onRefused(uint16_t index) const { return onFirst ? index : onSecond(index); }

    // Sets an object on both axes (value on the first, value2 on the second).
    void setValues(Object o, uint32_t value1, uint32_t value2)
    {
        sim.withNode(1, [&](drivesim::Node& n) {
            ASSERT_TRUE(n.objects().setValue(o.index, o.sub, value1)) << Hex(o);
        });
        sim.withNode(secondNode(), [&](drivesim::Node& n) {
            ASSERT_TRUE(n.objects().setValue(onSecond(o.index), o.sub, value2)) << Hex(o);
        });
    }

    // Serves the drive (two nodes for the first generation), opens the program with its views
    // and connects. Check with ASSERT_NO_FATAL_FAILURE.
    void open(const std::function<void(drivesim::NodeConfig&)>& configure = {})
    {
        ASSERT_TRUE(makeDir("trelm-sweep-"));
        for (uint8_t id = 1; id <= lastNode(); ++id) {
            drivesim::NodeConfig node;
            node.id = id;
            node.productCode = drive.productCode;
            node.softwareVersion = drive.version;
            node.dictionary = drivesim::DictionaryKind::Tables;
            node.tuningMs = 400;
            if (configure)
                configure(node);
            sim.addNode(node);
        }
        ASSERT_NO_FATAL_FAILURE(startWithViews(prompter, link, "sweep0"));
    }
    void connectAll()
    {
        connect(linkSettings(link, 1, lastNode()));
        // A read refused at the connect may leave a node out of the scan or uncontrolled.
        if (refusing) {
            ASSERT_GE(session().handle(), 0);
        } else {
            ASSERT_NO_FATAL_FAILURE(assertScanFound(lastNode()));
        }
    }

    // Selects the first or second axis by a click in the device tree (a device of its own on
    // the first generation, an axis of the one device on the second).
    void clickNth(int n)
    {
        if (firstGeneration())
            clickTreeItem(treeItem(n));
        else
            clickAxis(static_cast<unsigned>(n));
        ASSERT_EQ(session().currentDrive(), n);
    }
    void clickFirst() { clickNth(0); }
    void clickSecond() { clickNth(1); }
    // Refuses one read of an object as a node addresses it, after `passes` reads of it went
    // through.
    void refuseRead(uint8_t node, uint16_t index, uint8_t sub, unsigned passes)
    {
        refusing = true;
        ASSERT_TRUE(sim.injectFault(node, index, sub,
                                    drivesim::Fault::abortReads(kRefused).limit(1).after(passes)));
    }
    // Refuses the next reads (one unless told) of an object of the refused axis.
    void refuse(Object o, unsigned times = 1)
    {
        refusing = true;
        ASSERT_TRUE(sim.injectFault(refusedNode(), onRefused(o.index), o.sub,
                                    drivesim::Fault::abortReads(kRefused).limit(times)))
            << Hex(o);
    }

    // The writes the drive took since the journal was cleared, each marked whether it gives back
    // a value the same run read from that object (a refused read gave none).
    std::vector<Write> writes() const
    {
        std::vector<Write> out;
        std::set<std::tuple<uint8_t, uint16_t, uint8_t, uint32_t>> given;
        for (const drivesim::SdoRecord& r : sim.sdoJournal()) {
            const auto key = std::make_tuple(r.node, r.index, r.sub, r.value);
            if (r.abortCode != 0)
                continue;
            if (r.write)
                out.push_back({r.node, r.index, r.sub, r.value, given.count(key) > 0});
            else
                given.insert(key);
        }
        return out;
    }
    // The objects of the second axis read since the journal was cleared (refused or not).
    std::vector<Object> secondReads() const
    {
        std::vector<Object> out;
        for (const drivesim::SdoRecord& r : sim.sdoJournal())
            if (!r.write)
                if (auto o = secondObject(r.node, r.index, r.sub))
                    out.push_back(*o);
        return out;
    }
    const Transport link;
    const DriveKind drive;
    // The refusal meets the first axis instead of the second.
    bool onFirst = false;
    SweepPrompter prompter;
    bool refusing = false; // a refusal was injected
    // What a dialog showed before it closed, by control id.
    std::map<int, QString> noted;
};

// The frame's views, in their index order.
constexpr int kMotionView = 0, kSetupView = 1, kIoView = 2, kMotionListView = 3;

inline pages::CSetupDlg& SetupView(SweepRun& r)
{
    return *static_cast<pages::CSetupDlg*>(r.frame->view(kSetupView));
}
// Shows the set-up view and clicks a page's tab.
inline void ShowSetupTab(SweepRun& r, int tab)
{
    r.frame->SwitchView(kSetupView);
    QTabBar* tabs = SetupView(r).tabs()->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tab).center());
    ASSERT_EQ(SetupView(r).tabs()->shownPage(), tab);
}

using testenv::PressAndReleaseHandle;

} // namespace e2e::sweep
