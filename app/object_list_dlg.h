#pragma once
// The object list dialog, created hidden with the main window and kept until the program ends.
#include "framework/messages.h"

#include <QDialog>

class CObjectListDlg : public QDialog, public fw::MessageReceiver {
    Q_OBJECT
public:
    explicit CObjectListDlg(QWidget* owner);
    fw::LRESULT OnMessage(unsigned msg, fw::WPARAM wParam, fw::LPARAM lParam) override;
};
