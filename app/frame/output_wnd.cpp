#include "app/frame/output_wnd.h"

#include "app/frame/app_globals.h"
#include "app/session/comm_library.h"
#include "drivemodel/drive_bus.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTabWidget>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace app::frame {

COutputWnd::COutputWnd(QWidget* parent) : QWidget(parent)
{
    setObjectName("COutputWnd");
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(this);
    m_tabs->setTabPosition(QTabWidget::South);
    m_tabs->setDocumentMode(true);
    m_list = new QTreeWidget(m_tabs);
    m_list->setAccessibleName("Log Message");
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHeaderLabels({"Code", "Description"});
    m_list->header()->resizeSection(1, 659);
    // A right click only gives the list the focus; the pane has no menu.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, m_list,
            [this] { m_list->setFocus(Qt::OtherFocusReason); });
    m_tabs->addTab(m_list, "Output");
    l->addWidget(m_tabs);
    UpdateFonts();
}

namespace {

// The widest code a line shows, as the abort format writes it.
const char* const kWidestCode = "Abort: 0x00000000";

} // namespace

int COutputWnd::CodeColumnWidth(const QWidget& list)
{
    // At least 120 px, and room for the widest code beside its icon in the list's font, with
    // the item's margins around each and between them.
    const QStyle* style = list.style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1;
    const int icon = style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &list);
    const int text = list.fontMetrics().horizontalAdvance(QLatin1String(kWidestCode));
    return std::max(120, icon + text + 6 * margin);
}

void COutputWnd::UpdateFonts()
{
    m_list->setFont(QApplication::font());
    m_list->header()->resizeSection(0, CodeColumnWidth(*m_list));
}

void COutputWnd::ClearLines() { m_list->clear(); }

int COutputWnd::lineCount() const { return m_list->topLevelItemCount(); }

QString COutputWnd::code(int row) const
{
    const QTreeWidgetItem* item = m_list->topLevelItem(row);
    return item ? item->text(0) : QString();
}

QString COutputWnd::description(int row) const
{
    const QTreeWidgetItem* item = m_list->topLevelItem(row);
    return item ? item->text(1) : QString();
}

void COutputWnd::insertLine(const QString& code, const QString& text, bool marked)
{
    auto* item = new QTreeWidgetItem(QStringList{code, text});
    if (marked)
        item->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxWarning));
    m_list->insertTopLevelItem(0, item);
    // A drive that fails on every poll must not grow the list without end.
    while (m_list->topLevelItemCount() > kMaxLines)
        delete m_list->takeTopLevelItem(m_list->topLevelItemCount() - 1);
}

void COutputWnd::AddAbortLine(uint32_t abortCode, const QString& text)
{
    insertLine(QString::asprintf("Abort: 0x%08x", abortCode), text, true);
}

void COutputWnd::AddErrorLine(uint32_t errorCode, const QString& text)
{
    insertLine(QString::asprintf("Error: 0x%04x", errorCode & 0xFFFFu), text, true);
}

void COutputWnd::AddMessageLine(const QString& text) { insertLine(" ", text, false); }

QString SdoErrorLine(int result, uint32_t abortCode, uint16_t index, uint8_t subIndex,
                     const std::string& name)
{
    if (drivemodel::Unanswered(result, abortCode))
        return {};
    QString line = QString::asprintf("Index 0x%4X SubIndex 0x%02X(  ", index, subIndex)
                   + QString::fromStdString(name) + " )";
    if (abortCode != 0)
        line += " : " + QString::fromUtf8(session::commLibrary().GetAbortCodeMessage(abortCode));
    return line;
}

void SdoErrorCallback(int result, uint32_t abortCode, uint16_t index, uint8_t subIndex,
                      std::string name)
{
    const QString line = SdoErrorLine(result, abortCode, index, subIndex, name);
    if (line.isEmpty())
        return;
    auto add = [abortCode, line] {
        if (g_outputWnd)
            g_outputWnd->AddAbortLine(abortCode, line);
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread())
        add();
    else
        // Queued to the UI thread in call order; the pane is looked up there, never here.
        QMetaObject::invokeMethod(app, add, Qt::QueuedConnection);
}

} // namespace app::frame
