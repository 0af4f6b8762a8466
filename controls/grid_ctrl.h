#pragma once
// The grid control: a painted table of cells with header rows and columns that never scroll,
// selection and a focus cell, in-place editing, title tips, the clipboard and drag and drop.
// Its owner (a page) receives WM_NOTIFY records and a posted WM_COMMAND for each click.
#include "controls/grid_cell.h"
#include "controls/grid_cell_range.h"
#include "controls/grid_dc.h"
#include "controls/grid_drop_target.h"
#include "controls/title_tip.h"
#include "framework/messages.h"
#include "framework/timer_host.h"

#include <QAbstractScrollArea>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QMimeData;

constexpr unsigned WM_NOTIFY = 0x004E;
constexpr unsigned WM_COMMAND = 0x0111;
constexpr unsigned BN_CLICKED = 0;

// Scroll codes of the grid's bars.
enum : int {
    SB_HORZ = 0,
    SB_VERT = 1,
    SB_BOTH = 3,
    SB_LINEUP = 0,
    SB_LINELEFT = 0,
    SB_LINEDOWN = 1,
    SB_LINERIGHT = 1,
    SB_PAGEUP = 2,
    SB_PAGELEFT = 2,
    SB_PAGEDOWN = 3,
    SB_PAGERIGHT = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_LEFT = 6,
    SB_BOTTOM = 7,
    SB_RIGHT = 7,
    SB_ENDSCROLL = 8,
};

// Drop effects and the key-state bit of a drag.
enum : unsigned {
    DROPEFFECT_NONE = 0,
    DROPEFFECT_COPY = 1,
    DROPEFFECT_MOVE = 2,
    MK_CONTROL = 0x0008,
};

// Codes of the grid's notifications.
enum GridNotification : int {
    NM_CLICK = -2,
    NM_DBLCLK = -3,
    NM_RCLICK = -5,
    GVN_SELCHANGING = -100,
    GVN_SELCHANGED = -101,
    GVN_BEGINLABELEDIT = -105,
    GVN_ENDLABELEDIT = -106,
    GVN_BEGINDRAG = -109,
};

struct NMHDR {
    QWidget* hwndFrom = nullptr;
    unsigned idFrom = 0;
    int code = 0;
};

// What a WM_NOTIFY's lParam points to, for the call only.
struct NM_GRIDVIEW {
    NMHDR hdr;
    int iRow = -1;
    int iColumn = -1;
};

enum GridMouseMode : int {
    MOUSE_NOTHING = 0,
    MOUSE_SELECT_ALL = 1,
    MOUSE_SELECT_COL = 2,
    MOUSE_SELECT_ROW = 3,
    MOUSE_SELECT_CELLS = 4,
    MOUSE_OVER_ROW_DIVIDE = 6,
    MOUSE_SIZING_ROW = 7,
    MOUSE_OVER_COL_DIVIDE = 8,
    MOUSE_SIZING_COL = 9,
    MOUSE_PREPARE_EDIT = 10,
    MOUSE_PREPARE_DRAG = 11,
    MOUSE_DRAGGING = 12,
};

constexpr int IDT_GRID_AUTOSCROLL = 513;
constexpr unsigned IDC_INPLACE_EDIT = 8;

class CGridCtrl : public QAbstractScrollArea, public fw::TimerHost {
    Q_OBJECT
public:
    explicit CGridCtrl(int nRows = 0, int nCols = 0, int nFixedRows = 0, int nFixedCols = 0,
                       QWidget* parent = nullptr);
    ~CGridCtrl() override;

    // The window that receives the notifications, and the control id they carry.
    void SetOwner(fw::MessageReceiver* owner) { m_pOwner = owner; }
    fw::MessageReceiver* GetOwner() const { return m_pOwner; }
    void SetDlgCtrlID(unsigned id) { m_nID = id; }
    unsigned GetDlgCtrlID() const { return m_nID; }

    // Structure and sizing.
    int GetRowCount() const { return m_nRows; }
    int GetColumnCount() const { return m_nCols; }
    int GetFixedRowCount() const { return m_nFixedRows; }
    int GetFixedColumnCount() const { return m_nFixedCols; }
    bool SetRowCount(int nRows);
    bool SetColumnCount(int nCols);
    bool SetFixedRowCount(int nFixedRows);
    bool SetFixedColumnCount(int nFixedCols);
    int InsertRow(const QString& heading, int nRow = -1);

    int GetRowHeight(int nRow) const;
    int GetColumnWidth(int nCol) const;
    bool SetRowHeight(int nRow, int height);
    bool SetColumnWidth(int nCol, int width);
    int GetFixedRowHeight() const;
    int GetFixedColumnWidth() const;
    int GetTotalHeight() const;
    int GetTotalWidth() const;

    bool AutoSizeColumn(int nCol, bool bResetScroll = true);
    bool AutoSizeRow(int nRow, bool bResetScroll = true);
    void AutoSizeColumns();
    void AutoSizeRows();
    void AutoSize();
    void ExpandToFit();

    CGridDefaultCell* GetDefaultCell(bool bFixedRow, bool bFixedCol);

    CCellID GetTopLeftScrollingCell(bool bForceRecalculation = false);
    CCellRange GetVisibleScrollingRange(CRect* pRect = nullptr);
    CCellRange GetVisibleFixedColumnRange(CRect* pRect = nullptr);

    void ResetScrollBars();
    void ShowScrollBars(int nBar, bool bShow);
    bool IsHScrollShown() const { return m_nBarState & 0x1; }
    bool IsVScrollShown() const { return m_nBarState & 0x2; }
    int GetScrollPosition(int nBar, bool bGetTrackPos = false) const;
    void SetScrollPosition(int nBar, int nPos, bool bRedraw = true);
    // The largest reachable scroll position (0 = no scrolling that way).
    int GetScrollMax(int nBar) const { return nBar == SB_VERT ? m_nVScrollMax : m_nHScrollMax; }
    void EnsureVisible(int nRow, int nCol);
    void EnsureVisible(const CCellID& cell) { EnsureVisible(cell.row, cell.col); }
    void Refresh();

    // Cell access.
    CGridCellBase* GetCell(int nRow, int nCol) const;
    QString GetItemText(int nRow, int nCol) const;
    bool SetItemText(int nRow, int nCol, const QString& text);
    GridCellState GetItemState(int nRow, int nCol) const;
    bool SetItemState(int nRow, int nCol, GridCellState state);
    bool SetItemBackColour(int nRow, int nCol, COLORREF clr);
    bool SetItemTextColour(int nRow, int nCol, COLORREF clr);
    QSize GetTextExtent(int nRow, int nCol, const QString& text);
    bool IsValid(int nRow, int nCol) const;
    bool IsValid(const CCellID& cell) const { return IsValid(cell.row, cell.col); }
    bool IsValid(const CCellRange& range) const;
    bool IsEditable() const { return m_bEditable; }
    bool IsCellEditable(int nRow, int nCol) const;
    bool IsCellEditable(const CCellID& cell) const { return IsCellEditable(cell.row, cell.col); }
    bool IsCellSelected(int nRow, int nCol) const;
    bool IsCellSelected(const CCellID& cell) const { return IsCellSelected(cell.row, cell.col); }
    bool IsItemEditing(int nRow, int nCol) const;
    void EditItemText(int nRow, int nCol, const QString& text);

    // Cell location, in client (viewport) coordinates.
    bool GetCellOrigin(int nRow, int nCol, QPoint* p);
    bool GetCellRect(int nRow, int nCol, CRect* pRect);
    bool GetCellRect(const CCellID& cell, CRect* pRect)
    {
        return GetCellRect(cell.row, cell.col, pRect);
    }
    CCellID GetCellFromPoint(QPoint point, bool bAllowFixedCellCheck = true);
    bool IsCellVisible(int nRow, int nCol);
    bool IsCellVisible(const CCellID& cell) { return IsCellVisible(cell.row, cell.col); }
    QPoint GetPointInCell(int nRow, int nCol, QPoint point);

    // Redrawing: both repaint the cell in the next paint pass.
    bool RedrawCell(int nRow, int nCol);
    bool RedrawCell(const CCellID& cell) { return RedrawCell(cell.row, cell.col); }
    bool InvalidateCellRect(int nRow, int nCol);
    bool InvalidateCellRect(const CCellID& cell) { return InvalidateCellRect(cell.row, cell.col); }

    // Selection and focus.
    void SetSelectedRange(int nMinRow, int nMinCol, int nMaxRow, int nMaxCol,
                          bool bForceRepaint = false, bool bSelectCells = true);
    void SetSelectedRange(const CCellRange& range, bool bForceRepaint = false,
                          bool bSelectCells = true);
    void ClearSelection();
    void SelectAllCells();
    void SelectCells(CCellID currentCell, bool bForceRedraw = false, bool bSelectCells = true);
    void SelectColumns(CCellID currentCell, bool bForceRedraw = false, bool bSelectCells = true);
    void SelectRows(CCellID currentCell, bool bForceRedraw = false, bool bSelectCells = true);
    CCellRange GetSelectedCellRange() const;
    int GetSelectedCount() const { return int(m_SelectedCellMap.size()); }
    // The selected cells, row by row.
    std::vector<CCellID> GetSelectedCells() const;
    CCellID GetFocusCell() const { return m_idCurrentCell; }
    CCellID SetFocusCell(CCellID cell);
    CCellID SetFocusCell(int nRow, int nCol) { return SetFocusCell(CCellID(nRow, nCol)); }
    CCellID GetSelectionStartCell() const { return m_SelectionStartCell; }
    void SetSelectionStartCell(CCellID cell) { m_SelectionStartCell = cell; }
    void CopySelectionToPrevious() { m_PrevSelectedCellMap = m_SelectedCellMap; }

    // Switches.
    void SetEditable(bool b = true) { m_bEditable = b; }
    void SetFixedRowSelection(bool b) { m_bFixedRowSelection = b; }
    void SetFixedColumnSelection(bool b) { m_bFixedColumnSelection = b; }
    void EnableColumnHide(bool b = true) { m_bAllowColHide = b; }
    void EnableDragAndDrop(bool b = true) { m_bAllowDragAndDrop = b; }
    void EnableDragRowMode(bool b = true);
    void SetColumnResize(bool b = true) { m_bAllowColumnResize = b; }
    void SetRowResize(bool b = true) { m_bAllowRowResize = b; }
    bool GetFixedRowSelection() const { return m_bFixedRowSelection; }
    bool GetFixedColumnSelection() const { return m_bFixedColumnSelection; }
    bool IsDragAndDropEnabled() const { return m_bAllowDragAndDrop; }
    bool IsDragRowMode() const { return m_bDragRowMode; }
    bool GetColumnResize() const { return m_bAllowColumnResize; }
    bool GetRowResize() const { return m_bAllowRowResize; }
    // Lines scrolled per wheel notch; -1 scrolls a page per notch.
    void SetWheelScrollLines(int lines) { m_nRowsPerWheelNotch = lines; }
    int GetWheelScrollLines() const { return m_nRowsPerWheelNotch; }

    COLORREF GetGridBkColor() const { return m_crGridBkColour; }
    void SetGridBkColor(COLORREF clr) { m_crGridBkColour = clr; }
    int GetMouseMode() const { return m_MouseMode; }
    CTitleTip& TitleTip() { return m_TitleTip; }
    CGridDropTarget& DropTarget() { return m_DropTarget; }

    // Owner notifications: the reply, or 0 when there is no owner.
    fw::LRESULT SendMessageToParent(int nRow, int nCol, int nMessage);

    // A measuring device context in the grid's font.
    std::unique_ptr<GridDC> GetDC() const;
    void SetGridCursor(Qt::CursorShape shape);
    COLORREF SysColor(int index) const { return GetSysColor(palette(), index); }

    // Drawing, scrolling and size.
    virtual void OnDraw(GridDC* pDC);
    void EraseBkgnd(GridDC* pDC);
    virtual void OnHScroll(int nSBCode, int nPos = 0);
    virtual void OnVScroll(int nSBCode, int nPos = 0);
    void OnMouseWheel(int delta);
    void OnSize();
    void OnSetFont(const QFont& font);
    void OnSysColorChange();

    // Mouse and keyboard; points in client coordinates.
    void OnLButtonDown(QPoint point, Qt::KeyboardModifiers mods);
    void OnLButtonUp(QPoint point);
    void OnLButtonDblClk(QPoint point);
    void OnMouseMove(QPoint point, bool buttonDown);
    void OnRButtonUp(QPoint point);
    void OnCaptureChanged();
    void OnKeyDown(unsigned nChar, Qt::KeyboardModifiers mods);
    void OnChar(unsigned nChar, Qt::KeyboardModifiers mods);
    void OnTimer(int id) override;
    virtual void OnFixedRowClick(CCellID& cell);
    virtual void OnFixedColumnClick(CCellID& cell);
    void OnSelecting(const CCellID& currentCell);

    // Editing.
    virtual void OnEditCell(int nRow, int nCol, QPoint point, unsigned nChar);
    virtual void OnEndEditCell(int nRow, int nCol, const QString& text);
    virtual bool ValidateEdit(int nRow, int nCol, const QString& text);
    virtual void EndEditing();
    // The editor's report when an edit ends: the text and the key that ended it.
    void OnEndInPlaceEdit(int nRow, int nCol, const QString& text, unsigned endKey,
                          Qt::KeyboardModifiers mods = {});

    // Clipboard and drag and drop.
    virtual void CutSelectedText();
    virtual std::unique_ptr<QMimeData> CopyTextFromGrid();
    virtual bool PasteTextToGrid(CCellID cell, const QMimeData* data,
                                 bool bSelectInsertedCells = true);
    virtual void OnBeginDrag();
    virtual unsigned OnDragEnter(const QMimeData* data, unsigned keyState, QPoint point);
    virtual unsigned OnDragOver(const QMimeData* data, unsigned keyState, QPoint point);
    virtual void OnDragLeave();
    virtual bool OnDrop(const QMimeData* data, unsigned dropEffect, QPoint point);
    virtual void OnEditCut();
    virtual void OnEditCopy();
    virtual void OnEditPaste();
    virtual void OnEditSelectAll();
    bool CanEditCopy() const;
    bool CanEditCut() const;
    bool CanEditPaste() const;
    // Runs a drag of the data with the allowed effects and answers the effect; tests replace it.
    using DragRunner =
        std::function<unsigned(QWidget* source, std::unique_ptr<QMimeData> data, unsigned allowed)>;
    void SetDragRunner(DragRunner runner) { m_dragRunner = std::move(runner); }

    // Cells.
    virtual CGridCellBase* CreateCell(int nRow, int nCol);
    virtual void DestroyCell(int nRow, int nCol);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool viewportEvent(QEvent* event) override;

private:
    using Row = std::vector<std::unique_ptr<CGridCellBase>>;
    using CellKey = std::pair<int, int>;
    using CellMap = std::map<CellKey, CCellID>;

    bool MakeRow(int nRow, int nCols, Row& row);
    // Ends an open in-place edit, committing its text, before the rows or columns change.
    void EndOpenEdit();
    void ReportOutOfMemory();
    // The start every count setter shares: a negative count is refused, an unchanged one is done
    // (also when the open edit's end notification made it so), anything else goes on.
    enum class CountChange { Refused, Unchanged, Proceed };
    CountChange BeginCountChange(int wanted, const int& current);
    void ClampToCount(int count, int& fixedCount, int focusIndex);
    void FinishCountChange(Qt::Orientation o, int oldCount, int newCount);
    void SetFixedBits(int nRow, int nCol, unsigned add, unsigned remove, bool resetColours);
    bool SetFixedCount(Qt::Orientation o, int wanted);
    void GrabDivider(Qt::Orientation o, QPoint point);
    int BarExtent(Qt::Orientation o) const;
    QSize ClientAsIfNoBars() const;
    CRect ClientRect() const;
    void ApplyScrollRanges(int hMax, int hPage, int vMax, int vPage);
    void OnBarAction(Qt::Orientation o, int action);
    void ScrollInvalidate(Qt::Orientation o);
    void ScrollAxis(Qt::Orientation o, int nSBCode, int nPos);
    // The last index from `from` whose far edge reaches limit (or the last one), and that edge.
    static int LastReaching(const std::vector<int>& sizes, int from, int end, int start, int limit,
                            int* edge);
    int MouseOverResizeArea(QPoint point, Qt::Orientation o);
    bool AutoSizeLine(Qt::Orientation o, int index, bool bResetScroll = true);
    void AutoSizeLineAtDivider(Qt::Orientation o, CCellID cell, QPoint point);
    static int IndexAt(const std::vector<int>& sizes, int p, int fixedCount, int fixedSize,
                       int first, bool allowFixed);

    // The scrolling rows or columns as the moving keys see them: hidden ones have zero size.
    struct ScrollingLines {
        const std::vector<int>& sizes;
        int first; // the first index after the headers
        int end;
        // The nearest index past `from` in direction `step` (+1 or -1) that is not hidden, going
        // back no further than `first` and forward no further than the last; none if there is none.
        std::optional<int> NextVisible(int from, int step) const;
        // The first (last) one that is not hidden; where the walk ends when every one is hidden.
        int FirstVisible() const;
        int LastVisible() const;
    };
    ScrollingLines Rows() const { return {m_arRowHeights, m_nFixedRows, m_nRows}; }
    ScrollingLines Cols() const { return {m_arColWidths, m_nFixedCols, m_nCols}; }

    // A moving key's target cell and what it scrolled on the way there.
    struct KeyMove {
        CCellID next;
        bool wrapped = false; // Tab went on to the next or previous row
        bool sentH = false;   // scrolled horizontally: owes the end-of-scroll notice
        bool sentV = false;
    };
    bool OnCommandKey(unsigned nChar, bool ctrl, bool shift);
    void MoveAlongRow(KeyMove& move, unsigned nChar, bool shift);
    void MoveByPage(KeyMove& move, bool down);
    void MoveToEdge(KeyMove& move, bool end, bool ctrl);
    void FocusByKey(KeyMove& move, unsigned nChar, bool shift);
    void ScrollLineByKey(KeyMove& move, unsigned nChar, bool shift);
    int MouseOverRowResizeArea(QPoint point) { return MouseOverResizeArea(point, Qt::Vertical); }
    int MouseOverColumnResizeArea(QPoint point)
    {
        return MouseOverResizeArea(point, Qt::Horizontal);
    }
    void InvertTrackingLine(QPoint point);
    void ResetSelectedRange();
    void ShowTitleTipFor(const CCellID& cell);
    void PostClickCommand();

    int m_nRows = 0;
    int m_nCols = 0;
    int m_nFixedRows = 0;
    int m_nFixedCols = 0;
    std::vector<int> m_arRowHeights;
    std::vector<int> m_arColWidths;
    std::vector<Row> m_RowData;
    // Counts changes of the rows and columns, so code that called out can tell its cells moved.
    unsigned m_nStructureChanges = 0;

    CGridDefaultCell m_cellDefault;
    CGridDefaultCell m_cellFixedRowDef;
    CGridDefaultCell m_cellFixedColDef;
    CGridDefaultCell m_cellFixedRowColDef;

    COLORREF m_crWindowText = 0;
    COLORREF m_crWindowColour = 0;
    COLORREF m_cr3DFace = 0;
    COLORREF m_crShadow = 0;
    COLORREF m_crGridBkColour = 0;
    static constexpr COLORREF kGridLineColour = 0xC0C0C0;

    int m_nVScrollMax = 0;
    int m_nHScrollMax = 0;
    unsigned m_nBarState = 0;
    CCellID m_idTopLeftCell;
    // Where the last top-left search ended (index and the pixel offset of its edge), so the next
    // search walks only as far as the view moved. Any change of sizes or counts drops it.
    struct WalkHint {
        int index = -1;
        int offset = 0;
    };
    WalkHint m_rowHint;
    WalkHint m_colHint;
    static int WalkToPosition(const std::vector<int>& sizes, int first, int count, int pos,
                              WalkHint& hint);
    bool m_bInResetScrollBars = false;
    bool m_bInOnSize = false;
    bool m_bInBarAction = false;
    bool m_bOwnScroll = false;

    fw::MessageReceiver* m_pOwner = nullptr;
    unsigned m_nID = 0;

    CellMap m_SelectedCellMap;
    CellMap m_PrevSelectedCellMap;
    CCellID m_idCurrentCell;
    CCellID m_SelectionStartCell;
    bool m_bEditable = true;
    bool m_bFixedRowSelection = true;
    bool m_bFixedColumnSelection = true;
    bool m_bAllowColHide = true;
    bool m_bAllowDragAndDrop = false;
    bool m_bDragRowMode = true;
    bool m_bAllowColumnResize = true;
    bool m_bAllowRowResize = true;

    int m_MouseMode = MOUSE_NOTHING;
    bool m_bLMouseButtonDown = false;
    QPoint m_LeftClickDownPoint;
    QPoint m_LastMousePoint;
    CCellID m_LeftClickDownCell;
    int m_nResizeCaptureRange = 3;
    int m_nAutoScrollInterval = 25;
    bool m_bAutoScrollRunning = false;
    bool m_bTrackingLineShown = false;
    int m_nTrackingLineX = -1;
    int m_nTrackingLineY = -1;
    Qt::CursorShape m_cursor = Qt::ArrowCursor;

    int m_nRowsPerWheelNotch = 3;
    int m_nWheelRemainder = 0;

    CTitleTip m_TitleTip;
    CGridDropTarget m_DropTarget;
    CCellID m_LastDragOverCell;
    DragRunner m_dragRunner;
};
