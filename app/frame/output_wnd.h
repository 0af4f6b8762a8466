#pragma once
// The log pane: one "Output" tab with a list of log lines, newest on top, and the error callback
// that every drive object reports its failed accesses through.
#include "app/session/session_log.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>

class QTabWidget;
class QTreeWidget;

namespace app::frame {

class COutputWnd : public QWidget, public session::SessionLog {
    Q_OBJECT
public:
    // The list keeps this many lines; the oldest go first.
    static constexpr int kMaxLines = 10000;

    explicit COutputWnd(QWidget* parent = nullptr);
    // Gives the list the application's regular font (after a look or system setting change) and
    // the Code column the width its codes need in it.
    void UpdateFonts();
    // The Code column's width in a list's font: 120 px, or more where a code and its icon need it.
    static int CodeColumnWidth(const QWidget& list);
    void ClearLines();
    // Insert a line of each kind as the top row.
    void AddAbortLine(uint32_t abortCode, const QString& text) override;
    void AddErrorLine(uint32_t errorCode, const QString& text);
    void AddMessageLine(const QString& text) override;
    QTreeWidget* list() const { return m_list; }
    int lineCount() const;
    // Code and description of a row (0 = newest).
    QString code(int row) const;
    QString description(int row) const;

private:
    void insertLine(const QString& code, const QString& text, bool marked);

    QTabWidget* m_tabs;
    QTreeWidget* m_list;
};

// The log line of a failed drive access; empty when nothing is logged (a transfer that failed
// without an abort code: the status poll reports the lost link).
QString SdoErrorLine(int result, uint32_t abortCode, uint16_t index, uint8_t subIndex,
                     const std::string& name);
// The drive objects' error callback. Runs on whatever thread made the access; the line reaches
// the log pane on the UI thread, in the order of the calls.
void SdoErrorCallback(int result, uint32_t abortCode, uint16_t index, uint8_t subIndex,
                      std::string name);

} // namespace app::frame
