#pragma once

class QMainWindow;

namespace app::frame {

// What the program keeps in its own settings: the application look ("ApplicationLook") and the main
// window's layout.

// The stored look, or the default look when none (or no valid one) is stored.
int LoadApplicationLook();
void SaveApplicationLook(int id);

// The main window's place and size, and its panes' visibility, docking and sizes, kept in the
// program's settings from one run to the next.
void SaveWindowLayout(const QMainWindow& window);
// Restores what SaveWindowLayout kept; false when nothing was kept or it cannot be read.
bool RestoreWindowLayout(QMainWindow& window);

} // namespace app::frame
