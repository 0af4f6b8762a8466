#pragma once
// The dialogs that the firmware, parameter import and export commands run. Each is reached
// through one function; a minimal stand-in answers until the dialog itself exists.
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

// Replaces the dialogs (tests, and the later dialogs themselves); empty restores the stand-in.
void setFirmwareUpdateDialog(std::function<int(QWidget*)> run);
void setParameterDialog(std::function<int(QWidget*, int, const QString&)> run);
