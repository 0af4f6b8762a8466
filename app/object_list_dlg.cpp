/*
 * Builds a modeless dialog that has only a name and title and answers every message with 0.
 */
#include "app/object_list_dlg.h"

CObjectListDlg::CObjectListDlg(QWidget* owner)
    : QDialog(owner), fw::MessageReceiver("CObjectListDlg")
{
    setObjectName("CObjectListDlg");
    setWindowTitle("Object List");
    setModal(false);
}

fw::LRESULT CObjectListDlg::OnMessage(unsigned, fw::WPARAM, fw::LPARAM) { return 0; }
