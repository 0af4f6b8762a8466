/*
 * Shows grids of known geometry and records what they send and paint. A notification reaches
 * RecordingOwner::OnMessage, which stores it as a Note, runs the hook and answers from the reply
 * table, so a test fills in the replies before it acts and reads the notes afterwards. MakeGrid
 * and MotionListGrid hand the caller a grid already shown, so a QApplication must exist first.
 * ManualTimers and Prompts switch outside state for the length of a scope and must be alive before
 * the code that relies on them runs.
 */
#pragma once
// What the grid tests share: a recording owner that answers from a table, a grid shown at an
// exact client size, manual timers and pixel probes.
#include "controls/grid_ctrl.h"
#include "framework/prompter.h"
#include "framework/timer_host.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace gridtest {

struct Note {
    int code;
    int row;
    int col;
    // Lets a test compare a whole list of notes with an expected one; the stream operator below
    // makes a mismatch readable in the failure text.
    bool operator==(const Note&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Note& n)
{
    return os << "{" << n.code << ", " << n.row << ", " << n.col << "}";
}

class RecordingOwner : public fw::MessageReceiver {
public:
    RecordingOwner() : fw::MessageReceiver(QStringLiteral("gridOwner")) {}

    std::vector<Note> notes;
    int commands = 0;
    fw::WPARAM lastCommandWParam = 0;
    std::map<int, fw::LRESULT> replies; // by code; 0 when absent
    std::function<void(const Note&)> onNotify;

    fw::LRESULT OnMessage(unsigned msg, fw::WPARAM wParam, fw::LPARAM lParam) override
    {
        if (msg == WM_NOTIFY) {
            const auto* nm = reinterpret_cast<const NM_GRIDVIEW*>(lParam);
            const Note note{nm->hdr.code, nm->iRow, nm->iColumn};
            notes.push_back(note);
            // The hook runs after the note is stored and before the reply is looked up, so it can
            // set the answer to the very notification it is handling. It gets the local copy,
            // which stays valid if a nested notification makes the vector grow.
            if (onNotify)
                onNotify(note);
            const auto it = replies.find(note.code);
            return it == replies.end() ? 0 : it->second;
        }
        if (msg == WM_COMMAND) {
            ++commands;
            lastCommandWParam = wParam;
        }
        return 0;
    }

    std::vector<int> codes() const
    {
        std::vector<int> out;
        for (const Note& n : notes)
            out.push_back(n.code);
        return out;
    }
    bool has(int code) const
    {
        for (const Note& n : notes) {
            if (n.code == code)
                return true;
        }
        return false;
    }
};

struct ManualTimers {
    ManualTimers() { fw::TimerHost::SetManualTimers(true); }
    // Ends with false whatever was set before, so an inner scope would also end the manual mode of
    // an outer one.
    ~ManualTimers() { fw::TimerHost::SetManualTimers(false); }
};

// Any prompt fails the test unless it was scripted.
struct Prompts {
    fw::ScriptedPrompter prompter{[](const QString& text) { ADD_FAILURE() << text.toStdString(); }};
    Prompts() { fw::setPrompter(&prompter); }
    // Runs before the prompter member is destroyed, so the pointer set in the constructor is
    // withdrawn while it is still valid.
    ~Prompts() { fw::setPrompter(nullptr); }
};

// Gives the grid a client (viewport) of exactly w x h pixels with no scroll bar shown.
inline void SetClientSize(CGridCtrl& grid, int w, int h)
{
    // The frame takes its width on both sides: with a frame of 1, a client of 200 x 100 needs a
    // widget of 202 x 102.
    const int f = 2 * grid.frameWidth();
    grid.resize(w + f, h + f);
    QApplication::processEvents();
}

// A grid of rows x cols cells of fixed sizes, shown at a client size.
inline std::unique_ptr<CGridCtrl> MakeGrid(int rows, int cols, int fixedRows, int fixedCols,
                                           int cellW, int cellH, int clientW, int clientH)
{
    auto grid = std::make_unique<CGridCtrl>(rows, cols, fixedRows, fixedCols);
    for (int c = 0; c < cols; ++c)
        grid->SetColumnWidth(c, cellW);
    for (int r = 0; r < rows; ++r)
        grid->SetRowHeight(r, cellH);
    grid->show();
    SetClientSize(*grid, clientW, clientH);
    grid->ResetScrollBars();
    return grid;
}

// The motion list's grid, set up in its page's order.
inline std::unique_ptr<CGridCtrl> MotionListGrid()
{
    auto grid = std::make_unique<CGridCtrl>();
    grid->EnableDragAndDrop(false);
    grid->GetDefaultCell(false, false)->SetBackClr(0xFFFFFF);
    grid->SetFixedRowSelection(true);
    grid->SetFixedColumnSelection(false);
    grid->EnableColumnHide(true);
    grid->EnableDragRowMode(false);
    grid->EnableDragAndDrop(false);
    // The counts include the fixed row and column: 12 labelled rows plus the heading, 16 motions
    // plus the label column.
    grid->SetRowCount(13);
    grid->SetColumnCount(17);
    grid->SetFixedRowCount(1);
    grid->SetFixedColumnCount(1);
    grid->SetItemText(0, 0, QStringLiteral(" "));
    const char* heads[] = {"Mode",  "Target", "Param0", "Param1", "Param2", "Param3",
                           "Type0", "Value0", "Next 0", "Type1",  "Value1", "Next 1"};
    for (int r = 1; r <= 12; ++r)
        grid->SetItemText(r, 0, QString::fromLatin1(heads[r - 1]));
    // Column numbers start at 1 but motions at 0, so the headings run from Motion 0 to Motion 15.
    for (int c = 1; c <= 16; ++c)
        grid->SetItemText(0, c, QStringLiteral("Motion %1").arg(c - 1));
    grid->show();
    SetClientSize(*grid, 900, 300);
    grid->AutoSize();
    grid->ExpandToFit();
    grid->SetColumnResize(false);
    grid->SetRowResize(false);
    grid->SetEditable(false);
    grid->AutoSizeColumns();
    grid->AutoSizeRows();
    return grid;
}

// Coordinates in the image count from the viewport's corner, without the frame.
inline QImage Snapshot(CGridCtrl& grid) { return grid.viewport()->grab().toImage(); }

inline QColor Pixel(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }

inline QColor Sys(const CGridCtrl& grid, int index) { return ToQColor(grid.SysColor(index)); }

} // namespace gridtest
