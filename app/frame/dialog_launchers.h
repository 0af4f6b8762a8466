#pragma once
// Launchers of the dialogs that the firmware, parameter import and export commands run. Each is
// reached through one function, which a test can replace.
#include <QString>

#include <functional>

class QWidget;

// Parameter dialog modes.
constexpr int kParameterImport = 1;
constexpr int kParameterExport = 2;

// Runs the firmware update dialog modally.
int RunFirmwareUpdateDialog(QWidget* parent);
// Runs the parameter dialog in a mode; the file path only for an import.
int RunParameterDialog(QWidget* parent, int mode, const QString& path);

// Replaces a dialog (tests); empty restores the program's own.
void setFirmwareUpdateDialog(std::function<int(QWidget*)> run);
void setParameterDialog(std::function<int(QWidget*, int, const QString&)> run);
