/*
 * Holds the six set-up pages in one tab control and passes the view's messages on to them. A tab
 * change by the user and a call of SetCurSel both end in ShowPage, whose m_shown decides which
 * page gets the reload, the monitor timer and the halt. Stopping timers and enabling or clearing
 * go to all pages instead. Until OnInitialUpdate has made the pages, these calls find no page and
 * do nothing.
 */
#include "pages/setup_dlg.h"

#include "app/session/session_messages.h"
#include "pages/page_support.h"

#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace pages {

SetupPageStandIn::SetupPageStandIn(const QString& title, QWidget* parent) : SetupPage(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(title, this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

CTabDialog::CTabDialog(QWidget* parent) : QTabWidget(parent)
{
    setObjectName("id1025");
    setAccessibleName("Drive Setup");
    connect(this, &QTabWidget::currentChanged, this, [this](int index) { ShowPage(index); });
}

void CTabDialog::AddPage(const QString& text, SetupPage* page)
{
    // Adding the first tab makes it current; the page is shown by SetCurSel, not here.
    QSignalBlocker block(this);
    // A page taller than the view scrolls within its tab, below the tabs.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The scroll area takes ownership of the page here, so the page is no longer a direct child of
    // the tab control.
    scroll->setWidget(page);
    addTab(scroll, text);
    m_pages.push_back(page);
}

SetupPage* CTabDialog::page(int index) const
{
    // The initial m_shown of -1 gives null here, so callers must test the result.
    return index >= 0 && index < pageCount() ? m_pages[static_cast<std::size_t>(index)] : nullptr;
}

void CTabDialog::SetCurSel(int index)
{
    if (m_pages.empty())
        return;
    index = std::clamp(index, 0, pageCount() - 1);
    {
        QSignalBlocker block(this);
        setCurrentIndex(index);
    }
    // Called directly because setCurrentIndex gives no signal for a tab that is already current,
    // as tab 0 is after the first AddPage.
    ShowPage(index);
}

void CTabDialog::ShowPage(int index)
{
    if (index == m_shown)
        return;
    if (SetupPage* old = page(m_shown))
        old->OnShowPage(false);
    // Set between the two calls, so shownPage() already names the new page while its
    // OnShowPage(true) runs.
    m_shown = index;
    if (SetupPage* next = page(index)) {
        next->OnShowPage(true);
        next->setFocus();
    }
}

CSetupDlg::CSetupDlg(app::frame::ViewHost& host, QWidget* parent, PageMaker makePage)
    : pages::DriveView("CSetupDlg", 319, host, parent), m_makePage(std::move(makePage))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 3, 0, 0);
    m_tabs = new CTabDialog(this);
    layout->addWidget(m_tabs);
}

void CSetupDlg::OnInitialUpdate()
{
    static const char* const kTitles[kTabCount] = {"Motor", "Feedback",       "Unit",
                                                   "Brake", "Current Tuning", "Velocity Tuning"};
    for (int tab = 0; tab < kTabCount; ++tab) {
        SetupPage* p = m_makePage ? m_makePage(tab, host(), m_tabs) : nullptr;
        if (!p)
            p = new SetupPageStandIn(kTitles[tab], m_tabs);
        p->setAccessibleName(kTitles[tab]);
        m_pages[static_cast<std::size_t>(tab)] = p;
        m_tabs->AddPage(kTitles[tab], p);
    }
    swallowEnterAndEscape();
    m_tabs->SetCurSel(0);
}

SetupPage* CSetupDlg::selectedPage() const { return m_tabs->page(m_tabs->shownPage()); }

void CSetupDlg::ReloadSelected(SetupPage::ReloadReason reason)
{
    if (!ConnectedDrive())
        return;
    if (SetupPage* p = selectedPage())
        p->Reload(reason);
}

void CSetupDlg::ShowConnected(bool connected)
{
    // Hidden pages are included, so that none of them still shows the last drive when its tab is
    // chosen later.
    for (SetupPage* p : m_pages) {
        if (!p)
            continue;
        p->setEnabled(connected);
        if (!connected) {
            // Timers stop before the fields are cleared, so no later tick fills them again.
            p->StopTimers();
            p->ShowDisconnected();
        }
    }
}

void CSetupDlg::StartPageTimers()
{
    if (!ConnectedDrive())
        return;
    if (SetupPage* p = selectedPage())
        p->StartMonitorTimer();
}

void CSetupDlg::StopPageTimers()
{
    for (SetupPage* p : m_pages) {
        if (p)
            p->StopTimers();
    }
}

fw::LRESULT CSetupDlg::OnMessage(unsigned msg, fw::WPARAM, fw::LPARAM)
{
    switch (msg) {
    case app::session::WM_VIEW_REFRESH:
        // Pages are enabled or cleared first; the reload and the timer after it do nothing without
        // a drive.
        ShowConnected(ConnectedDrive() != nullptr);
        ReloadSelected(SetupPage::ReloadReason::Refresh);
        StartPageTimers();
        return 0;
    case app::session::WM_VIEW_STOP: StopPageTimers(); return 0;
    case app::session::WM_VIEW_HALT:
        if (SetupPage* p = selectedPage())
            p->Halt();
        return 0;
    default: return 0;
    }
}

void CSetupDlg::OnShowView(bool shown)
{
    if (!shown) {
        StopPageTimers();
        return;
    }
    ShowConnected(ConnectedDrive() != nullptr);
    StartPageTimers();
    ReloadSelected(SetupPage::ReloadReason::Show);
}

} // namespace pages
