#pragma once
// The drive set-up view: a tab control with the six set-up pages (motor, feedback, unit, brake,
// current tuning, velocity tuning). The view reloads the selected page, runs its monitor and
// passes the halt to it; the tab control shows one page at a time.
#include "pages/page_support.h"
#include "pages/setup_page.h"

#include <QTabWidget>

#include <array>
#include <functional>
#include <vector>

namespace pages {

class CTabDialog : public QTabWidget {
    Q_OBJECT
public:
    explicit CTabDialog(QWidget* parent = nullptr);

    // Appends a tab with the page; the page stays hidden until its tab is selected.
    void AddPage(const QString& text, SetupPage* page);
    // Selects the tab of the index, clamped to the tabs there are, and shows its page.
    void SetCurSel(int index);
    // Hides the page shown so far and shows the page of the index.
    void ShowPage(int index);

    int shownPage() const { return m_shown; }
    int pageCount() const { return static_cast<int>(m_pages.size()); }
    SetupPage* page(int index) const;

private:
    int m_shown = -1;
    std::vector<SetupPage*> m_pages;
};

class CSetupDlg : public pages::DriveView {
    Q_OBJECT
public:
    enum Tab { kMotor, kFeedback, kUnit, kBrake, kCurrentTuning, kVelocityTuning, kTabCount };
    // Makes the page of a tab; a null maker or a null result gives a stand-in.
    using PageMaker =
        std::function<SetupPage*(int tab, app::frame::ViewHost& host, QWidget* parent)>;

    CSetupDlg(app::frame::ViewHost& host, QWidget* parent = nullptr, PageMaker makePage = {});

    void OnInitialUpdate() override;
    fw::LRESULT OnMessage(unsigned msg, fw::WPARAM wParam, fw::LPARAM lParam) override;

    CTabDialog* tabs() const { return m_tabs; }
    SetupPage* page(int tab) const { return m_pages[static_cast<std::size_t>(tab)]; }

protected:
    void OnShowView(bool shown) override;
    void OnTimer(int) override {}

private:
    void StartPageTimers();
    void StopPageTimers();
    void ReloadSelected(SetupPage::ReloadReason reason);
    // Pages are usable only while connected; without a connection they show nothing of the
    // last drive.
    void ShowConnected(bool connected);
    SetupPage* selectedPage() const;

    PageMaker m_makePage;
    CTabDialog* m_tabs = nullptr;
    std::array<SetupPage*, kTabCount> m_pages{};
};

} // namespace pages
